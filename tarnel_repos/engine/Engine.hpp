#pragma once
// The query engine: executes the untyped query forms over one connection.
// Every function runs on the database thread and returns a QueryError on failure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/engine/Query.hpp"
#include "tarnel_repos/engine/Schema.hpp"

namespace tarnel::repos {

class Connection;

namespace engine {

Result<std::vector<Record>> find_many(Connection& c, const TableDesc& t, const FindArgs& args);
Result<std::optional<Record>> find_first(Connection& c, const TableDesc& t, FindArgs args);
Result<std::optional<Record>> find_unique(Connection& c, const TableDesc& t, const UniqueKey& key,
                                          const std::vector<Include>& with);
Result<Record> create(Connection& c, const TableDesc& t, const std::vector<Assignment>& set);
Result<Record> update(Connection& c, const TableDesc& t, const UniqueKey& key, const std::vector<Assignment>& set);
Result<std::int64_t> update_many(Connection& c, const TableDesc& t, const std::vector<Condition>& where,
                                 const std::vector<Assignment>& set);
Result<Record> upsert(Connection& c, const TableDesc& t, const UniqueKey& key, const std::vector<Assignment>& create,
                      const std::vector<Assignment>& update);
Result<Record> remove(Connection& c, const TableDesc& t, const UniqueKey& key);
Result<std::int64_t> remove_many(Connection& c, const TableDesc& t, const std::vector<Condition>& where);
Result<std::int64_t> count(Connection& c, const TableDesc& t, const std::vector<Condition>& where);

Result<std::vector<Record>> raw_query(Connection& c, const std::string& sql, const std::vector<Value>& params);
Result<std::int64_t> raw_execute(Connection& c, const std::string& sql, const std::vector<Value>& params);

// Loads `with` into `records` (records of table `t`).
Result<void> load_relations(Connection& c, const TableDesc& t, std::vector<Record>& records,
                            const std::vector<Include>& with);

// Runs `fn` inside a savepoint: released on success, rolled back on failure.
template <class F>
auto atomically(Connection& c, F fn) -> decltype(fn());

// Transaction control for batches and interactive transactions.
Result<void> begin(Connection& c);
Result<void> commit(Connection& c);
void rollback(Connection& c);

// Reads every row of a prepared SELECT / RETURNING into records.
Result<std::vector<Record>> read_rows(Connection& c, const std::string& sql, const std::vector<Value>& params,
                                      const std::shared_ptr<const std::vector<std::string>>& names);

Result<void> savepoint(Connection& c);
Result<void> release(Connection& c);
void rollback_savepoint(Connection& c);

template <class F>
auto atomically(Connection& c, F fn) -> decltype(fn()) {
    if (auto r = savepoint(c); !r.ok()) return std::move(r).error();
    auto result = fn();
    if (!result.ok()) {
        rollback_savepoint(c);
        return result;
    }
    if (auto r = release(c); !r.ok()) {
        rollback_savepoint(c);
        return std::move(r).error();
    }
    return result;
}

}  // namespace engine
}  // namespace tarnel::repos

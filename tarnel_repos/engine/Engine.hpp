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

// Rows as Records, without relations (`args.with` empty): the typed finds read
// rows in place and load relations themselves (TypedRows.hpp).
Result<std::vector<Record>> find_many(Connection& c, const TableDesc& t, const FindArgs& args);
Result<std::optional<Record>> find_unique(Connection& c, const TableDesc& t, const UniqueKey& key);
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

// Runs `fn` as one step: inside a savepoint of the transaction `c` is in, or
// else in a transaction of its own begun as a write (`begin_write`). Kept on
// success, rolled back on failure.
template <class F>
auto atomically(Connection& c, F fn) -> decltype(fn());

// Transaction control for batches, interactive transactions and snapshots.
// A write takes the write lock at its begin (BEGIN IMMEDIATE), waiting for it
// as every statement does: a transaction that reads first and writes later
// would otherwise fail at its first write, without waiting, when another
// connection holds the lock or has committed since the read.
Result<void> begin_write(Connection& c);
// A snapshot for reads only.
Result<void> begin_read(Connection& c);
Result<void> commit(Connection& c);
void rollback(Connection& c);

// Reads every row of a prepared SELECT / RETURNING into records.
Result<std::vector<Record>> read_rows(Connection& c, const std::string& sql, const std::vector<Value>& params,
                                      const std::shared_ptr<const std::vector<std::string>>& names);

// The step of `atomically`: `begin_step` answers whether it began a
// transaction of its own (else it is a savepoint); `end_step` keeps the step,
// `undo_step` rolls it back.
Result<bool> begin_step(Connection& c);
Result<void> end_step(Connection& c, bool own);
void undo_step(Connection& c, bool own);

template <class F>
auto atomically(Connection& c, F fn) -> decltype(fn()) {
    auto own = begin_step(c);
    if (!own.ok()) return std::move(own).error();
    auto result = fn();
    if (!result.ok()) {
        undo_step(c, *own);
        return result;
    }
    if (auto r = end_step(c, *own); !r.ok()) {
        undo_step(c, *own);
        return std::move(r).error();
    }
    return result;
}

}  // namespace engine
}  // namespace tarnel::repos

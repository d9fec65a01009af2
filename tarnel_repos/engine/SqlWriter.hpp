#pragma once
// Turns conditions and orderings over a table into SQL text with positional
// parameters. Every column is qualified by its table alias (t0, t1, ...).

#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/engine/Query.hpp"
#include "tarnel_repos/engine/Schema.hpp"

namespace tarnel::repos {

class SqlWriter {
public:
    std::string sql;
    std::vector<Value> params;

    std::string new_alias() { return "t" + std::to_string(next_alias_++); }

    // Appends the AND of `conds` (or "1" when empty).
    Result<void> where(const TableDesc& t, const std::string& alias, const std::vector<Condition>& conds);
    // Appends " ORDER BY ..." (nothing when empty).
    Result<void> order_by(const TableDesc& t, const std::string& alias, const std::vector<Ordering>& order);
    // Appends `alias.remote[i] = outer.local[i]` joined by AND.
    void join(const RelationDesc& r, const std::string& outer, const std::string& inner);

    // The expression of a column; date-times are normalised to milliseconds so
    // that text and integer forms compare by time.
    static std::string column(const FieldDesc& f, const std::string& alias);

private:
    Result<void> condition(const TableDesc& t, const std::string& alias, const Condition& c);
    Result<void> field_condition(const FieldDesc& f, const std::string& alias, const Condition& c);
    Result<void> relation_condition(const TableDesc& t, const RelationDesc& r, const std::string& alias,
                                    const Condition& c);
    void param(Value v);
    int next_alias_ = 0;
};

}  // namespace tarnel::repos

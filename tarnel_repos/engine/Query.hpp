#pragma once
// The untyped query form the engine executes: conditions, assignments,
// orderings, relation loads, and the records it returns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_core/OutOfLine.hpp"
#include "tarnel_repos/sqlite/Value.hpp"

namespace tarnel::repos {

enum class FilterOp { Equals, In, NotIn, Lt, Lte, Gt, Gte, Contains, StartsWith, EndsWith, Not };

struct Condition {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Condition);

    enum class Kind { Not, Or, And, Field, Is, IsNot, IsNull, Some, Every, None };
    Kind kind = Kind::And;
    std::string field;  // field or relation name
    FilterOp op = FilterOp::Equals;
    Value value;
    std::vector<Value> values;        // In / NotIn
    std::vector<Condition> children;  // Not / Or / And and the relation conditions
};

// Equality on every field of one unique key.
struct UniqueKey {
    std::vector<std::pair<std::string, Value>> fields;
    std::vector<Condition> to_conditions() const;
};

struct Assignment {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Assignment);

    enum class Kind { Set, Increment, Decrement, Multiply, Divide, Connect, Disconnect, SetRelated };
    Kind kind = Kind::Set;
    std::string field;  // field or relation name
    Value value;
    std::vector<UniqueKey> targets;  // Connect (one for to-one), Disconnect / SetRelated on to-many
};

struct Ordering {
    std::string field;
    bool ascending = true;
};

struct Include {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Include);

    std::string relation;
    std::vector<Condition> where;  // to-many only
    std::vector<Ordering> order;
    std::optional<UniqueKey> cursor;
    std::optional<std::int64_t> skip;
    std::optional<std::int64_t> take;
    std::vector<Include> nested;
};

// A row of a raw result or of a write's RETURNING (the typed readers read a
// table's rows in place, RowScan.hpp).
struct Record {
    std::shared_ptr<const std::vector<std::string>> names;
    std::vector<Value> values;
    // No name is in `names` twice: a reader may stop at the first it finds.
    bool unique_names = false;

    const Value* get(std::string_view name) const;
};

struct FindArgs {
    std::vector<Condition> where;
    std::vector<Ordering> order;
    std::optional<UniqueKey> cursor;
    std::optional<std::int64_t> skip;
    std::optional<std::int64_t> take;
    std::vector<Include> with;
};

}  // namespace tarnel::repos

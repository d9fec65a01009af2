/*
 * Turns typed calls into the plain structs that the engine reads, without running any query. The
 * `T` tag is not stored; it only makes the compiler reject a condition, key or assignment of one
 * table where another table's is expected. Field and relation helpers carry just a name, fill a
 * `Condition`, `Assignment`, `Ordering` or `Include` with it, and wrap the result in the matching
 * param type. The `detail` functions remove the wrappers again when params are nested in a larger
 * one.
 */
#pragma once
// Typed query parameters of one table (T is the table's tag): conditions,
// unique keys, assignments, orderings and relation loads, and the field and
// relation helpers that build them (`instance::index.gte(1)`).

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tarnel_repos/engine/Box.hpp"
#include "tarnel_repos/engine/Query.hpp"

namespace tarnel::repos {

enum class SortOrder { Asc, Desc };

template <class T>
struct WhereParam {
    Condition cond;
};

template <class T>
struct UniqueWhereParam {
    UniqueKey key;
    // Packs the key columns under one And node, because a key may have several but a `WhereParam`
    // holds a single condition. A two-column key becomes an And with two children. The conversion
    // goes one way only, so a plain condition cannot be passed where a unique key is needed.
    operator WhereParam<T>() const {  // NOLINT: a unique key is also a condition
        Condition c;
        c.kind = Condition::Kind::And;
        c.children = key.to_conditions();
        return {std::move(c)};
    }
};

template <class T>
struct SetParam {
    Assignment assignment;
};

template <class T>
struct OrderByParam {
    Ordering ordering;
};

template <class T>
struct WithParam {
    Include include;
};

namespace detail {
// Drops the table tag and keeps the order; an empty input gives an empty list.
template <class T>
std::vector<Condition> conditions(const std::vector<WhereParam<T>>& ws) {
    std::vector<Condition> out;
    out.reserve(ws.size());
    for (const auto& w : ws) out.push_back(w.cond);
    return out;
}
template <class T>
std::vector<Include> includes(const std::vector<WithParam<T>>& ws) {
    std::vector<Include> out;
    for (const auto& w : ws) out.push_back(w.include);
    return out;
}
template <class T>
std::vector<Assignment> assignments(const std::vector<SetParam<T>>& ss) {
    std::vector<Assignment> out;
    out.reserve(ss.size());
    for (const auto& s : ss) out.push_back(s.assignment);
    return out;
}
// Group nodes have children only; `field` stays unset.
template <class T>
Condition group(Condition::Kind kind, const std::vector<WhereParam<T>>& ws) {
    Condition c;
    c.kind = kind;
    c.children = conditions(ws);
    return c;
}
}  // namespace detail

template <class T>
WhereParam<T> not_(std::vector<WhereParam<T>> ws) {
    return {detail::group(Condition::Kind::Not, ws)};
}
template <class T>
WhereParam<T> or_(std::vector<WhereParam<T>> ws) {
    return {detail::group(Condition::Kind::Or, ws)};
}
template <class T>
WhereParam<T> and_(std::vector<WhereParam<T>> ws) {
    return {detail::group(Condition::Kind::And, ws)};
}

// Integer fields are 32-bit, or 64-bit where a value can outgrow 32 bits (file sizes).
template <class V>
concept Integer = std::same_as<V, std::int32_t> || std::same_as<V, std::int64_t>;
// Leaves out bool, so the range filters below do not compile for flags.
template <class V>
concept Ordered = Integer<V> || std::same_as<V, std::string> || std::same_as<V, DateTime>;

// A scalar field of table T with value type V.
template <class T, class V, bool Nullable = false, bool Unique = false>
struct Field {
    // Not owned: the text must live as long as the helper is used, as a string literal does. The
    // `Arg` type below is optional for nullable fields, so `std::nullopt` can be passed for NULL.
    const char* name;
    using Arg = std::conditional_t<Nullable, std::optional<V>, V>;

    // The return type depends on `Unique`. A unique field gives a key, which can select a record
    // or be connected and still converts to a condition; other fields give just a filter.
    auto equals(Arg v) const {
        if constexpr (Unique) {
            return UniqueWhereParam<T>{UniqueKey{{{name, encode_value<Arg>(std::move(v))}}}};
        } else {
            return filter(FilterOp::Equals, encode_value<Arg>(std::move(v)));
        }
    }
    WhereParam<T> not_(Arg v) const { return filter(FilterOp::Not, encode_value<Arg>(std::move(v))); }
    // Takes `V` and not `Arg`, so NULL cannot be a list member even on a nullable field. bool is
    // excluded: `std::vector<bool>` hands out proxies, to which the `auto&` loop in `list` could
    // not bind.
    WhereParam<T> in(std::vector<V> vs) const
        requires(!std::same_as<V, bool>)
    {
        return list(FilterOp::In, std::move(vs));
    }
    WhereParam<T> not_in(std::vector<V> vs) const
        requires(!std::same_as<V, bool>)
    {
        return list(FilterOp::NotIn, std::move(vs));
    }
    // The range filters also take `V`, so a bound cannot be NULL.
    WhereParam<T> lt(V v) const requires Ordered<V> { return filter(FilterOp::Lt, encode_value<V>(std::move(v))); }
    WhereParam<T> lte(V v) const requires Ordered<V> { return filter(FilterOp::Lte, encode_value<V>(std::move(v))); }
    WhereParam<T> gt(V v) const requires Ordered<V> { return filter(FilterOp::Gt, encode_value<V>(std::move(v))); }
    WhereParam<T> gte(V v) const requires Ordered<V> { return filter(FilterOp::Gte, encode_value<V>(std::move(v))); }
    WhereParam<T> contains(std::string v) const requires std::same_as<V, std::string> {
        return filter(FilterOp::Contains, std::move(v));
    }
    WhereParam<T> starts_with(std::string v) const requires std::same_as<V, std::string> {
        return filter(FilterOp::StartsWith, std::move(v));
    }
    WhereParam<T> ends_with(std::string v) const requires std::same_as<V, std::string> {
        return filter(FilterOp::EndsWith, std::move(v));
    }

    SetParam<T> set(Arg v) const { return assign(Assignment::Kind::Set, encode_value<Arg>(std::move(v))); }
    // The operand is widened to 64 bits whatever the field's width, and the braces make the
    // compiler reject a narrowing conversion. The four number operations are applied by the
    // database to the stored value, so they suit updates; `create` refuses them.
    SetParam<T> increment(V v) const requires Integer<V> { return assign(Assignment::Kind::Increment, std::int64_t{v}); }
    SetParam<T> decrement(V v) const requires Integer<V> { return assign(Assignment::Kind::Decrement, std::int64_t{v}); }
    SetParam<T> multiply(V v) const requires Integer<V> { return assign(Assignment::Kind::Multiply, std::int64_t{v}); }
    SetParam<T> divide(V v) const requires Integer<V> { return assign(Assignment::Kind::Divide, std::int64_t{v}); }

    // `Ordering` takes a flag for ascending, so Desc becomes false.
    OrderByParam<T> order(SortOrder o) const { return {Ordering{name, o == SortOrder::Asc}}; }

private:
    WhereParam<T> filter(FilterOp op, Value v) const {
        Condition c;
        c.kind = Condition::Kind::Field;
        c.field = name;
        c.op = op;
        c.value = std::move(v);
        return {std::move(c)};
    }
    // List operators fill `values`, while `filter` fills the single `value`; `op` tells which of
    // the two applies. An empty list is passed on as it is.
    WhereParam<T> list(FilterOp op, std::vector<V> vs) const {
        Condition c;
        c.kind = Condition::Kind::Field;
        c.field = name;
        c.op = op;
        for (auto& v : vs) c.values.push_back(encode_value<V>(std::move(v)));
        return {std::move(c)};
    }
    SetParam<T> assign(Assignment::Kind k, Value v) const {
        Assignment a;
        a.kind = k;
        a.field = name;
        a.value = std::move(v);
        return {std::move(a)};
    }
};

// A compound unique key (`instanceId_filename`).
template <class T, class A, class B>
struct CompoundKey {
    // Column names in key order; `first` goes with type `A` and `second` with `B`.
    const char* first;
    const char* second;
    // Both columns go into one `UniqueKey`, so together they select the record. For the key named
    // above, `equals(3, "a")` holds instanceId 3 and filename "a" as two entries.
    UniqueWhereParam<T> equals(A a, B b) const {
        return {UniqueKey{{{first, encode_value<A>(std::move(a))}, {second, encode_value<B>(std::move(b))}}}};
    }
};

namespace detail {
// The bridge between two tables: conditions on `U` become children of a condition on `T`, and
// `field` names the relation that leads from one to the other.
template <class T, class U>
WhereParam<T> relation_condition(const char* name, Condition::Kind kind, const std::vector<WhereParam<U>>& ws) {
    Condition c;
    c.kind = kind;
    c.field = name;
    c.children = conditions(ws);
    return {std::move(c)};
}
// Fills `targets` and leaves `value` alone, the reverse of a scalar assignment. `keys` may be
// empty, as for a to-one disconnect.
template <class T, class U>
SetParam<T> relation_write(const char* name, Assignment::Kind kind, const std::vector<UniqueWhereParam<U>>& keys) {
    Assignment a;
    a.kind = kind;
    a.field = name;
    for (const auto& k : keys) a.targets.push_back(k.key);
    return {std::move(a)};
}
}  // namespace detail

// A to-one relation of T to U.
template <class T, class U, bool Optional>
struct ToOne {
    const char* name;
    WhereParam<T> is(std::vector<WhereParam<U>> ws) const {
        return detail::relation_condition<T, U>(name, Condition::Kind::Is, ws);
    }
    WhereParam<T> is_not(std::vector<WhereParam<U>> ws) const {
        return detail::relation_condition<T, U>(name, Condition::Kind::IsNot, ws);
    }
    // Compiles only for optional relations, as a required one has no null state to ask for. It
    // needs no child conditions.
    WhereParam<T> is_null() const requires Optional {
        return detail::relation_condition<T, U>(name, Condition::Kind::IsNull, {});
    }
    // Takes exactly one key, which is the number of targets the engine demands for a to-one
    // connect.
    SetParam<T> connect(UniqueWhereParam<U> key) const {
        return detail::relation_write<T, U>(name, Assignment::Kind::Connect, {std::move(key)});
    }
    // Carries no target: the engine clears the foreign key columns of the row itself, so the link
    // need not be named.
    SetParam<T> disconnect() const requires Optional {
        return detail::relation_write<T, U>(name, Assignment::Kind::Disconnect, {});
    }
    // Loads a single record, so it offers nested loads but no filter, order or paging.
    WithParam<T> fetch(std::vector<WithParam<U>> nested = {}) const {
        Include inc;
        inc.relation = name;
        inc.nested = detail::includes(nested);
        return {std::move(inc)};
    }
};

// A nested list load of a to-many relation, refined like a find_many.
template <class T, class U>
class ManyFetch {
public:
    explicit ManyFetch(Include inc) : inc_(std::move(inc)) {}
    // The setters return a reference to this object. Chained on the temporary from `fetch`, it
    // must be converted to a `WithParam` or copied within the same expression, or the reference
    // dangles. Orderings add up in call order.
    ManyFetch& order_by(OrderByParam<U> o) {
        inc_.order.push_back(std::move(o.ordering));
        return *this;
    }
    ManyFetch& with(WithParam<U> w) {
        inc_.nested.push_back(std::move(w.include));
        return *this;
    }
    // Replaces an earlier value, as do `take` and `cursor`, whereas `order_by` and `with` append.
    ManyFetch& skip(std::int64_t n) {
        inc_.skip = n;
        return *this;
    }
    ManyFetch& take(std::int64_t n) {
        inc_.take = n;
        return *this;
    }
    ManyFetch& cursor(UniqueWhereParam<U> k) {
        inc_.cursor = std::move(k.key);
        return *this;
    }
    // Copies the include, so the builder can be refined further and converted again. Being
    // implicit, it lets a refined fetch be passed directly where a `WithParam` is expected.
    operator WithParam<T>() const { return {inc_}; }  // NOLINT

private:
    Include inc_;
};

// A to-many relation of T to U.
template <class T, class U>
struct ToMany {
    const char* name;
    WhereParam<T> some(std::vector<WhereParam<U>> ws) const {
        return detail::relation_condition<T, U>(name, Condition::Kind::Some, ws);
    }
    WhereParam<T> every(std::vector<WhereParam<U>> ws) const {
        return detail::relation_condition<T, U>(name, Condition::Kind::Every, ws);
    }
    WhereParam<T> none(std::vector<WhereParam<U>> ws) const {
        return detail::relation_condition<T, U>(name, Condition::Kind::None, ws);
    }
    // Each key has to match an existing row, else the whole write fails. A row linked to another
    // parent is moved to this one.
    SetParam<T> connect(std::vector<UniqueWhereParam<U>> keys) const {
        return detail::relation_write<T, U>(name, Assignment::Kind::Connect, keys);
    }
    // Affects only rows linked to the record being written; other keys are passed over without an
    // error.
    SetParam<T> disconnect(std::vector<UniqueWhereParam<U>> keys) const {
        return detail::relation_write<T, U>(name, Assignment::Kind::Disconnect, keys);
    }
    // Replaces the whole set of links: current ones are cleared first, then `keys` are connected.
    // An empty list detaches all of them, so the foreign key columns in `U` have to accept NULL.
    SetParam<T> set(std::vector<UniqueWhereParam<U>> keys) const {
        return detail::relation_write<T, U>(name, Assignment::Kind::SetRelated, keys);
    }
    // `where` limits which related rows are loaded, not which rows of `T` are returned; `some`,
    // `every` and `none` build conditions on `T` instead.
    ManyFetch<T, U> fetch(std::vector<WhereParam<U>> where = {}) const {
        Include inc;
        inc.relation = name;
        inc.where = detail::conditions(where);
        return ManyFetch<T, U>(std::move(inc));
    }
};

}  // namespace tarnel::repos

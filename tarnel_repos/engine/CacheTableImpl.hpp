/*
 * Takes a record apart into values by walking its described members, and hands them to the
 * cache_table functions to build Create and Upsert queries. Names come from member_columns and
 * values from member_values; they are matched by position, so both must follow the same member
 * order. Decoding goes the other way, through read_members.
 */
#pragma once
// The definitions of CacheTable.hpp's templates, included only by the sources
// of the cache tables, which instantiate them once each (see CacheTable.hpp).

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <type_traits>
#include <utility>

#include "tarnel_repos/engine/CacheTable.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {
namespace cache_table {

// The values of `row`'s described members, in the order of member_columns<D>().
template <class D>
std::vector<Value> member_values(D row) {
    using Members = boost::describe::describe_members<D, boost::describe::mod_public>;
    std::vector<Value> out;
    out.reserve(member_columns<D>().size());
    boost::mp11::mp_for_each<Members>([&out, &row](auto m) {
        using V = std::remove_cvref_t<decltype(std::declval<D&>().*m.pointer)>;
        // Moves out of `row`, which is this function's own copy; callers that pass an rvalue avoid
        // copying large members.
        out.push_back(encode_value<V>(std::move(row.*m.pointer)));
    });
    return out;
}

}  // namespace cache_table

template <class Self, class D>
const TableDesc& CacheTag<Self, D>::desc() {
    // Looked up on the first call and then kept; the description must stay alive as long as
    // queries can run.
    static const TableDesc& t = table(Self::model);
    return t;
}

template <class Self, class D>
Result<D> CacheTag<Self, D>::decode(const Record& r) {
    D d;
    // On failure TRY returns the error, so a partly filled `d` never reaches the caller.
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

template <class Self, class D>
Result<void> CacheTag<Self, D>::read(const RecordReader& in, D& d) {
    return read_members(in, d);
}

template <class T>
UniqueWhereParam<T> CacheActions<T>::key_of(const Data& row) {
    return {cache_table::key(T::desc(), T::key, member_columns<Data>(), cache_table::member_values(row))};
}

template <class T>
Create<T> CacheActions<T>::create(Data row) const {
    auto values = cache_table::member_values(std::move(row));
    return {this->client_, cache_table::writes(T::desc(), member_columns<Data>(), values)};
}

template <class T>
Upsert<T> CacheActions<T>::upsert(Data row) const {
    const auto& columns = member_columns<Data>();
    auto values = cache_table::member_values(std::move(row));
    auto key = cache_table::key(T::desc(), T::key, columns, values);
    auto create = cache_table::writes(T::desc(), columns, values);
    // replacing() receives a copy, so `create` is still whole when it is moved below. If the key
    // is column a and the record has a, b and c as plain columns, create sets a, b, c and update
    // sets b, c.
    auto update = cache_table::replacing(T::desc(), key, create);
    return {this->client_, std::move(key), std::move(create), std::move(update)};
}

template <class T>
Upsert<T> CacheActions<T>::upsert(Data row, std::vector<SetParam<T>> update) const {
    const auto& columns = member_columns<Data>();
    auto values = cache_table::member_values(std::move(row));
    auto key = cache_table::key(T::desc(), T::key, columns, values);
    // The caller's list goes through as it is, without replacing(): the record's other values
    // reach only a newly inserted row.
    return {this->client_, std::move(key), cache_table::writes(T::desc(), columns, values),
            detail::assignments(update)};
}

}  // namespace tarnel::repos

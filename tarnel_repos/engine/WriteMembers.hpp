#pragma once
// Writes a member of a table's described record: the assignment of the column
// of its camelCase name (member_columns, as read_members reads it), of the
// member's own type, a nullable column for an optional member.
//
//   // The member named "reduced_motion" of app_configuration::Data, set to true:
//   auto set = write_member<app_configuration::Tag, member_position<app_configuration::Data>("reduced_motion")>(true);

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

#include "tarnel_repos/engine/Params.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

template <class D>
using described_members = boost::describe::describe_members<D, boost::describe::mod_public>;

// The position of the member named `name` in D's description; the number of
// its members when none is named so.
template <class D>
constexpr std::size_t member_position(std::string_view name) {
    std::size_t at = 0;
    std::size_t found = boost::mp11::mp_size<described_members<D>>::value;
    boost::mp11::mp_for_each<described_members<D>>([&](auto m) {
        if (found == boost::mp11::mp_size<described_members<D>>::value && std::string_view(m.name) == name) found = at;
        ++at;
    });
    return found;
}

// The type of the member at position I of D's description.
template <class D, std::size_t I>
using member_type_at =
    std::remove_cvref_t<decltype(std::declval<D&>().*boost::mp11::mp_at_c<described_members<D>, I>::pointer)>;

namespace write_detail {
template <class T>
struct Column {
    using Value = T;
    static constexpr bool nullable = false;
};
template <class T>
struct Column<std::optional<T>> {
    using Value = T;
    static constexpr bool nullable = true;
};
}  // namespace write_detail

// The write of the member at position I of the table's record to `value`.
template <class Tag, std::size_t I>
SetParam<Tag> write_member(member_type_at<typename Tag::Data, I> value) {
    using D = typename Tag::Data;
    using C = write_detail::Column<member_type_at<D, I>>;
    const Field<Tag, typename C::Value, C::nullable> field{member_columns<D>()[I].c_str()};
    return field.set(std::move(value));
}

}  // namespace tarnel::repos

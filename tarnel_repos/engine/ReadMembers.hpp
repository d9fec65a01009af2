#pragma once
// Reads a table's row into its described record: every member listed in the
// record's description from the column of its camelCase name, in the order
// listed, through the one reader (RecordReader: a damaged value reads as its
// column's default). The first member that cannot be read fails the row.
//
//   struct Data { std::int32_t id = 0; bool reduced_motion = false; };
//   BOOST_DESCRIBE_STRUCT(Data, (), (id, reduced_motion))   // columns "id", "reducedMotion"
//   Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <string>
#include <type_traits>
#include <vector>

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

// The column of each member of D's description, in the order listed: its camelCase name.
template <class D>
const std::vector<std::string>& member_columns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> out;
        boost::mp11::mp_for_each<boost::describe::describe_members<D, boost::describe::mod_public>>(
            [&](auto m) { out.push_back(serde::apply_case_to_field(serde::Case::Camel, m.name)); });
        return out;
    }();
    return columns;
}

template <class D>
Result<void> read_members(const RecordReader& in, D& d) {
    using Members = boost::describe::describe_members<D, boost::describe::mod_public>;
    const auto& columns = member_columns<D>();
    Result<void> out;
    std::size_t at = 0;
    boost::mp11::mp_for_each<Members>([&](auto m) {
        const auto& column = columns[at++];
        if (!out.ok()) return;
        using V = std::remove_cvref_t<decltype(d.*m.pointer)>;
        if constexpr (std::is_same_v<V, std::string>) {
            if (auto read = in.get_into(column, d.*m.pointer); !read.ok()) out = std::move(read).error();
        } else {
            auto value = in.get<V>(column);
            if (!value.ok()) out = std::move(value).error();
            else d.*m.pointer = std::move(value).value();
        }
    });
    return out;
}

}  // namespace tarnel::repos

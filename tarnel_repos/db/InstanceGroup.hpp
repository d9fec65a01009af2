#pragma once
// Typed access of the `InstanceGroup` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::instance_group {

struct Tag {
    using Data = instance_group::Data;
    static const TableDesc& desc();
    static Result<Data> decode(const Record& r);
    // Reads the row `in` reads into `d`, its relations not loaded.
    static Result<void> read(const RecordReader& in, Data& d);
    // Loads the relation `load` names into `rows`.
    static Result<void> attach(const RelationLoad& load, std::vector<Data>& rows);
};

using WhereParam = repos::WhereParam<Tag>;
using UniqueWhereParam = repos::UniqueWhereParam<Tag>;
using SetParam = repos::SetParam<Tag>;
using OrderByParam = repos::OrderByParam<Tag>;
using WithParam = repos::WithParam<Tag>;

struct Types {
    // The scalar field names in schema order.
    static std::vector<std::string> scalar_selections();
};

inline constexpr Field<Tag, std::int32_t, false, true> id{"id"};
inline constexpr Field<Tag, std::string, false, false> name{"name"};
inline constexpr Field<Tag, std::int32_t, false, false> group_index{"groupIndex"};
inline constexpr Field<Tag, std::int32_t, true, false> library_position{"libraryPosition"};
inline constexpr ToMany<Tag, db::instance::Tag> instances{"instances"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string name, std::int32_t group_index,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::instance_group

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

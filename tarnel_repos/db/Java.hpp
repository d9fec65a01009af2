#pragma once
// Typed access of the `Java` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::java {

struct Tag {
    using Data = java::Data;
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

inline constexpr Field<Tag, std::string, false, true> id{"id"};
inline constexpr Field<Tag, std::string, false, true> path{"path"};
inline constexpr Field<Tag, std::int32_t, false, false> major{"major"};
inline constexpr Field<Tag, std::string, false, false> full_version{"fullVersion"};
inline constexpr Field<Tag, std::string, false, false> type{"type"};
inline constexpr Field<Tag, std::string, false, false> os{"os"};
inline constexpr Field<Tag, std::string, false, false> arch{"arch"};
inline constexpr Field<Tag, std::string, false, false> vendor{"vendor"};
inline constexpr Field<Tag, bool, false, false> is_valid{"isValid"};
inline constexpr ToMany<Tag, db::java_profile::Tag> java_profile{"JavaProfile"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string path, std::int32_t major, std::string full_version, std::string type, std::string os, std::string arch, std::string vendor,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::java

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

#pragma once
// Typed access of the `ModFileCache` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::mod_file_cache {

struct Tag {
    using Data = mod_file_cache::Data;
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
inline constexpr Field<Tag, DateTime, false, false> last_updated_at{"lastUpdatedAt"};
inline constexpr Field<Tag, std::int32_t, false, false> instance_id{"instanceId"};
inline constexpr ToOne<Tag, db::instance::Tag, false> instance{"instance"};
inline constexpr Field<Tag, std::string, false, false> filename{"filename"};
inline constexpr Field<Tag, std::int64_t, false, false> filesize{"filesize"};
inline constexpr Field<Tag, bool, false, false> enabled{"enabled"};
inline constexpr Field<Tag, std::string, false, false> addon_type{"addonType"};
inline constexpr Field<Tag, std::string, false, false> metadata_id{"metadataId"};
inline constexpr ToOne<Tag, db::mod_metadata::Tag, false> metadata{"metadata"};
inline constexpr CompoundKey<Tag, std::int32_t, std::string> instance_id_filename{"instanceId", "filename"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(repos::UniqueWhereParam<db::instance::Tag> instance, std::string filename,
                       std::int64_t filesize, bool enabled, repos::UniqueWhereParam<db::mod_metadata::Tag> metadata,
                       std::vector<SetParam> optional = {}) const;
    // Updates the row `where` selects with `update`, or creates it from the
    // required fields and `optional` when there is none.
    Upsert<Tag> upsert(UniqueWhereParam where, repos::UniqueWhereParam<db::instance::Tag> instance,
                       std::string filename, std::int64_t filesize, bool enabled,
                       repos::UniqueWhereParam<db::mod_metadata::Tag> metadata, std::vector<SetParam> optional,
                       std::vector<SetParam> update) const;
};

}  // namespace tarnel::repos::db::mod_file_cache

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

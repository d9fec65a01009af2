#pragma once
// Typed access of the `CurseForgeModCache` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <chrono>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/CacheTable.hpp"

namespace tarnel::repos::db::curse_forge_mod_cache {

struct Tag : CacheTag<Tag, Data> {
    static constexpr std::string_view model = "CurseForgeModCache";
    static constexpr std::string_view key = "projectId_fileId";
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

inline constexpr Field<Tag, std::string, false, true> metadata_id{"metadataId"};
inline constexpr Field<Tag, std::int32_t, false, false> murmur2{"murmur2"};
inline constexpr Field<Tag, std::int32_t, false, false> project_id{"projectId"};
inline constexpr Field<Tag, std::int32_t, false, false> file_id{"fileId"};
inline constexpr Field<Tag, std::string, false, false> name{"name"};
inline constexpr Field<Tag, std::string, false, false> version{"version"};
inline constexpr Field<Tag, std::string, false, false> urlslug{"urlslug"};
inline constexpr Field<Tag, std::string, false, false> summary{"summary"};
inline constexpr Field<Tag, std::string, false, false> authors{"authors"};
inline constexpr Field<Tag, std::int32_t, false, false> release_type{"releaseType"};
inline constexpr Field<Tag, std::string, false, false> update_paths{"updatePaths"};
inline constexpr Field<Tag, DateTime, false, false> cached_at{"cachedAt"};
inline constexpr ToOne<Tag, db::curse_forge_mod_image_cache::Tag, true> logo_image{"logoImage"};
inline constexpr ToOne<Tag, db::mod_metadata::Tag, false> metadata{"metadata"};
inline constexpr CompoundKey<Tag, std::int32_t, std::int32_t> project_id_file_id{"projectId", "fileId"};

class Actions : public CacheActions<Tag> {
public:
    using CacheActions::CacheActions;
};

// A row is fresh while its `cachedAt` is later than one day before the current time.
inline constexpr std::chrono::seconds kFreshFor{86400};
bool is_fresh(const Data& row, DateTime now);
// The `ModMetadata` filter of the rows that have no row in this table, or only one
// that is not fresh at `now`.
repos::WhereParam<db::mod_metadata::Tag> missing_or_stale(DateTime now);

}  // namespace tarnel::repos::db::curse_forge_mod_cache

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

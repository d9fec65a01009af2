#pragma once
// Typed access of the `CurseForgeModpackCache` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <chrono>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/CacheTable.hpp"

namespace tarnel::repos::db::curse_forge_modpack_cache {

struct Tag : CacheTag<Tag, Data> {
    static constexpr std::string_view model = "CurseForgeModpackCache";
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

inline constexpr Field<Tag, std::int32_t, false, false> project_id{"projectId"};
inline constexpr Field<Tag, std::int32_t, false, false> file_id{"fileId"};
inline constexpr Field<Tag, std::string, false, false> modpack_name{"modpackName"};
inline constexpr Field<Tag, std::string, false, false> version_name{"versionName"};
inline constexpr Field<Tag, std::string, false, false> url_slug{"urlSlug"};
inline constexpr ToOne<Tag, db::curse_forge_modpack_image_cache::Tag, true> logo_image{"logoImage"};
inline constexpr Field<Tag, DateTime, false, false> updated_at{"updatedAt"};
inline constexpr CompoundKey<Tag, std::int32_t, std::int32_t> project_id_file_id{"projectId", "fileId"};

class Actions : public CacheActions<Tag> {
public:
    using CacheActions::CacheActions;
};

// A row is fresh while `updatedAt` plus seven days, in whole seconds, is later than `now`.
inline constexpr std::chrono::seconds kFreshFor{604800};
bool is_fresh(const Data& row, DateTime now);

}  // namespace tarnel::repos::db::curse_forge_modpack_cache

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

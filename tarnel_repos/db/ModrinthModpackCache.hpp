#pragma once
// Typed access of the `ModrinthModpackCache` table.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <chrono>

#include "tarnel_repos/db/Forward.hpp"
#include "tarnel_repos/engine/CacheTable.hpp"

namespace tarnel::repos::db::modrinth_modpack_cache {

struct Data {
    std::string project_id;
    std::string version_id;
    std::string modpack_name;
    std::string version_name;
    std::string url_slug;
    std::optional<Box<db::modrinth_modpack_image_cache::Data>> logo_image;  // not loaded: nullopt
    DateTime updated_at{};
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (project_id, version_id, modpack_name, version_name, url_slug, updated_at))

struct Tag : CacheTag<Tag, Data> {
    static constexpr std::string_view model = "ModrinthModpackCache";
    static constexpr std::string_view key = "projectId_versionId";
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

inline constexpr Field<Tag, std::string, false, false> project_id{"projectId"};
inline constexpr Field<Tag, std::string, false, false> version_id{"versionId"};
inline constexpr Field<Tag, std::string, false, false> modpack_name{"modpackName"};
inline constexpr Field<Tag, std::string, false, false> version_name{"versionName"};
inline constexpr Field<Tag, std::string, false, false> url_slug{"urlSlug"};
inline constexpr ToOne<Tag, db::modrinth_modpack_image_cache::Tag, true> logo_image{"logoImage"};
inline constexpr Field<Tag, DateTime, false, false> updated_at{"updatedAt"};
inline constexpr CompoundKey<Tag, std::string, std::string> project_id_version_id{"projectId", "versionId"};

class Actions : public CacheActions<Tag> {
public:
    using CacheActions::CacheActions;
};

// A row is fresh while `updatedAt` plus seven days, in whole seconds, is later than `now`.
inline constexpr std::chrono::seconds kFreshFor{604800};
bool is_fresh(const Data& row, DateTime now);

}  // namespace tarnel::repos::db::modrinth_modpack_cache

// The related records, so that a loaded relation is a complete type here.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

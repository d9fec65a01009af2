#pragma once
// Typed access of the `ModrinthModpackImageCache` table.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/db/Forward.hpp"
#include "tarnel_repos/engine/CacheTable.hpp"

namespace tarnel::repos::db::modrinth_modpack_image_cache {

struct Data {
    std::string project_id;
    std::string version_id;
    std::string url;
    std::optional<Bytes> data;
    std::optional<Box<db::modrinth_modpack_cache::Data>> modrinth_modpack_cache;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (project_id, version_id, url, data))

struct Tag : CacheTag<Tag, Data> {
    static constexpr std::string_view model = "ModrinthModpackImageCache";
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
inline constexpr Field<Tag, std::string, false, false> url{"url"};
inline constexpr Field<Tag, Bytes, true, false> data{"data"};
inline constexpr ToOne<Tag, db::modrinth_modpack_cache::Tag, false> modrinth_modpack_cache{"ModrinthModpackCache"};
inline constexpr CompoundKey<Tag, std::string, std::string> project_id_version_id{"projectId", "versionId"};

class Actions : public CacheActions<Tag> {
public:
    using CacheActions::CacheActions;
};

}  // namespace tarnel::repos::db::modrinth_modpack_image_cache

// The related records, so that a loaded relation is a complete type here.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

#pragma once
// Typed access of the `CurseForgeModpackImageCache` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/CacheTable.hpp"

namespace tarnel::repos::db::curse_forge_modpack_image_cache {

struct Tag : CacheTag<Tag, Data> {
    static constexpr std::string_view model = "CurseForgeModpackImageCache";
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
inline constexpr Field<Tag, std::string, false, false> url{"url"};
inline constexpr Field<Tag, Bytes, true, false> data{"data"};
inline constexpr ToOne<Tag, db::curse_forge_modpack_cache::Tag, false> curse_forge_modpack_cache{"CurseForgeModpackCache"};
inline constexpr CompoundKey<Tag, std::int32_t, std::int32_t> project_id_file_id{"projectId", "fileId"};

class Actions : public CacheActions<Tag> {
public:
    using CacheActions::CacheActions;
};

}  // namespace tarnel::repos::db::curse_forge_modpack_image_cache

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

#pragma once
// Typed access of the `LocalModImageCache` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/CacheTable.hpp"

namespace tarnel::repos::db::local_mod_image_cache {

struct Tag : CacheTag<Tag, Data> {
    static constexpr std::string_view model = "LocalModImageCache";
    static constexpr std::string_view key = "metadataId";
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
inline constexpr Field<Tag, Bytes, false, false> data{"data"};
inline constexpr ToOne<Tag, db::mod_metadata::Tag, false> metadata{"metadata"};

class Actions : public CacheActions<Tag> {
public:
    using CacheActions::CacheActions;
};

}  // namespace tarnel::repos::db::local_mod_image_cache

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

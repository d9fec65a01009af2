#pragma once
// Typed access of the `PartialVersionInfoCache` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/CacheTable.hpp"

namespace tarnel::repos::db::partial_version_info_cache {

struct Tag : CacheTag<Tag, Data> {
    static constexpr std::string_view model = "PartialVersionInfoCache";
    static constexpr std::string_view key = "id";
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
inline constexpr Field<Tag, Bytes, false, false> partial_version_info{"partialVersionInfo"};

class Actions : public CacheActions<Tag> {
public:
    using CacheActions::CacheActions;
};

}  // namespace tarnel::repos::db::partial_version_info_cache

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

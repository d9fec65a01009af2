#pragma once
// Typed access of the `HTTPCache` table: HTTP answers kept by the response
// cache of the HTTP clients, one row per URL (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::http_cache {

struct Tag {
    using Data = http_cache::Data;
    static const TableDesc& desc();
    static Result<Data> decode(const Record& r);
    // Reads the row `in` reads into `d`, its relations not loaded.
    static Result<void> read(const RecordReader& in, Data& d);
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

inline constexpr Field<Tag, std::string, false, true> url{"url"};
inline constexpr Field<Tag, std::int32_t, false, false> status_code{"status_code"};
inline constexpr Field<Tag, Bytes, false, false> data{"data"};
inline constexpr Field<Tag, DateTime, true, false> expires_at{"expiresAt"};
inline constexpr Field<Tag, std::string, true, false> last_modified{"lastModified"};
inline constexpr Field<Tag, std::string, true, false> etag{"etag"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string url, std::int32_t status_code, Bytes data,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::http_cache

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

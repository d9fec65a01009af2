#pragma once
// Typed access of the `AssetsMetaCache` table.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Forward.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::assets_meta_cache {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    Bytes assets_index;
};
// The columns, read by their camelCase names (read_members).
BOOST_DESCRIBE_STRUCT(Data, (), (id, last_updated_at, assets_index))

struct Tag {
    using Data = assets_meta_cache::Data;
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

inline constexpr Field<Tag, std::string, false, true> id{"id"};
inline constexpr Field<Tag, DateTime, false, false> last_updated_at{"lastUpdatedAt"};
inline constexpr Field<Tag, Bytes, false, false> assets_index{"assetsIndex"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string id, Bytes assets_index, std::vector<SetParam> optional = {}) const;
    // Updates the row `where` selects with `update`, or creates it from the
    // required fields and `optional` when there is none.
    Upsert<Tag> upsert(UniqueWhereParam where, std::string id, Bytes assets_index, std::vector<SetParam> optional,
                       std::vector<SetParam> update) const;
};

}  // namespace tarnel::repos::db::assets_meta_cache

// The related records, so that a loaded relation is a complete type here.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

#pragma once
// Typed access of the `LocalModImageCache` table.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Forward.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::local_mod_image_cache {

struct Data {
    std::string metadata_id;
    Bytes data;
    std::optional<Box<db::mod_metadata::Data>> metadata;  // not loaded: nullopt
};
// The columns, read by their camelCase names (read_members).
BOOST_DESCRIBE_STRUCT(Data, (), (metadata_id, data))

struct Tag {
    using Data = local_mod_image_cache::Data;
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

inline constexpr Field<Tag, std::string, false, true> metadata_id{"metadataId"};
inline constexpr Field<Tag, Bytes, false, false> data{"data"};
inline constexpr ToOne<Tag, db::mod_metadata::Tag, false> metadata{"metadata"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(Bytes data, repos::UniqueWhereParam<db::mod_metadata::Tag> metadata,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::local_mod_image_cache

// The related records, so that a loaded relation is a complete type here.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

#pragma once
// Typed access of the `ModMetadata` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::mod_metadata {

struct Tag {
    using Data = mod_metadata::Data;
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

inline constexpr Field<Tag, std::string, false, true> id{"id"};
inline constexpr Field<Tag, DateTime, false, false> last_updated_at{"lastUpdatedAt"};
inline constexpr Field<Tag, std::int32_t, false, false> murmur2{"murmur2"};
inline constexpr Field<Tag, Bytes, false, false> sha512{"sha512"};
inline constexpr Field<Tag, Bytes, false, false> sha1{"sha1"};
inline constexpr Field<Tag, std::string, true, false> name{"name"};
inline constexpr Field<Tag, std::string, true, false> modid{"modid"};
inline constexpr Field<Tag, std::string, true, false> version{"version"};
inline constexpr Field<Tag, std::string, true, false> description{"description"};
inline constexpr Field<Tag, std::string, true, false> authors{"authors"};
inline constexpr Field<Tag, std::string, false, false> modloaders{"modloaders"};
inline constexpr ToOne<Tag, db::local_mod_image_cache::Tag, true> logo_image{"logoImage"};
inline constexpr ToOne<Tag, db::curse_forge_mod_cache::Tag, true> curseforge{"curseforge"};
inline constexpr ToOne<Tag, db::modrinth_mod_cache::Tag, true> modrinth{"modrinth"};
inline constexpr ToMany<Tag, db::mod_file_cache::Tag> cached_files{"cachedFiles"};
inline constexpr ToMany<Tag, db::server_mod_file_cache::Tag> server_cached_files{"serverCachedFiles"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string id, std::int32_t murmur2, Bytes sha512, Bytes sha1, std::string modloaders,
                       std::vector<SetParam> optional = {}) const;
};

// The loader names joined with commas ("forge,fabric"); no loader: the empty text.
std::string encode_modloaders(const std::vector<std::string>& loaders);

}  // namespace tarnel::repos::db::mod_metadata

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

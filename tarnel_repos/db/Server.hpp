#pragma once
// Typed access of the `Server` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::server {

struct Tag {
    using Data = server::Data;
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

inline constexpr Field<Tag, std::int32_t, false, true> id{"id"};
inline constexpr Field<Tag, std::string, false, false> name{"name"};
inline constexpr Field<Tag, std::string, false, true> shortpath{"shortpath"};
inline constexpr Field<Tag, bool, false, false> favorite{"favorite"};
inline constexpr Field<Tag, std::int32_t, false, false> index{"index"};
inline constexpr Field<Tag, std::int32_t, true, false> library_position{"libraryPosition"};
inline constexpr ToOne<Tag, db::server_group::Tag, false> group{"group"};
inline constexpr Field<Tag, std::int32_t, false, false> group_id{"groupId"};
inline constexpr Field<Tag, std::string, false, false> server_type{"serverType"};
inline constexpr Field<Tag, std::string, false, false> game_version{"gameVersion"};
inline constexpr Field<Tag, std::int32_t, false, false> port{"port"};
inline constexpr Field<Tag, std::string, false, false> motd{"motd"};
inline constexpr Field<Tag, std::int32_t, false, false> max_players{"maxPlayers"};
inline constexpr Field<Tag, bool, false, false> online_mode{"onlineMode"};
inline constexpr Field<Tag, std::int32_t, false, false> xmx{"xmx"};
inline constexpr Field<Tag, std::int32_t, false, false> xms{"xms"};
inline constexpr Field<Tag, std::string, false, false> extra_java_args{"extraJavaArgs"};
inline constexpr Field<Tag, bool, false, false> auto_restart{"autoRestart"};
inline constexpr Field<Tag, DateTime, false, false> date_created{"dateCreated"};
inline constexpr Field<Tag, DateTime, true, false> last_started{"lastStarted"};
inline constexpr Field<Tag, std::string, false, false> provider_type{"providerType"};
inline constexpr Field<Tag, std::string, true, false> hosted_server_id{"hostedServerId"};
inline constexpr Field<Tag, std::int32_t, true, false> icon_revision{"iconRevision"};
inline constexpr Field<Tag, std::string, true, false> modloader_type{"modloaderType"};
inline constexpr Field<Tag, std::string, true, false> modloader_version{"modloaderVersion"};
inline constexpr Field<Tag, std::string, true, false> modpack_platform{"modpackPlatform"};
inline constexpr Field<Tag, std::string, true, false> modpack_project_id{"modpackProjectId"};
inline constexpr Field<Tag, std::string, true, false> modpack_file_id{"modpackFileId"};
inline constexpr ToMany<Tag, db::server_mod_file_cache::Tag> mods{"mods"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string name, std::string shortpath, std::int32_t index, repos::UniqueWhereParam<db::server_group::Tag> group, std::string game_version,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::server

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export

#pragma once
// The server library: a root (the default group) holding loose servers and
// folders in one position space, servers ordered by `index` inside each group.
// Every change of positions runs under the library lock and in one database
// transaction (the reads that decide it included), so a failure leaves the
// library as it was; each sends `server.getGroups` then `server.getAllServers`.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tarnel_app/domain/server/ServerType.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"

namespace tarnel::server {

using GroupId = std::int32_t;

using domain::server::ServerType;
// `modloaderType` when present, else `serverType`; only the exact lowercase words count.
std::optional<ServerType> server_type_from_db_fields(std::string_view server_type,
                                                     const std::optional<std::string>& modloader_type);
std::string_view server_type_text(ServerType type);

struct ServerModpackInfo {
    std::string platform, project_id, file_id;
    bool operator==(const ServerModpackInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServerModpackInfo, (), (platform, project_id, file_id))
TARNEL_SERDE_CONFIG(ServerModpackInfo, c) { c.rename_all(serde::Case::Camel); }

// One server of the library, from its row.
struct ServerListEntry {
    ServerId id;
    GroupId group_id = 0;
    std::int32_t index = 0;
    std::optional<std::int32_t> library_position;
    std::string name;
    bool favorite = false;
    ServerType server_type = ServerType::Vanilla;
    std::string game_version;
    std::int32_t port = 0;
    Clock::time_point date_created;
    std::optional<Clock::time_point> last_started;
    std::optional<std::int32_t> icon_revision;
    std::optional<std::string> modloader_type, modloader_version;
    std::optional<ServerModpackInfo> modpack_info;
};
BOOST_DESCRIBE_STRUCT(ServerListEntry, (),
                      (id, group_id, index, library_position, name, favorite, server_type, game_version, port,
                       date_created, last_started, icon_revision, modloader_type, modloader_version, modpack_info))

struct ServerGroupRecord {
    GroupId id = 0;
    std::string name;
    std::int32_t group_index = 0;
    std::optional<std::int32_t> library_position;
    std::vector<ServerListEntry> servers;  // only those with a runtime entry
};
BOOST_DESCRIBE_STRUCT(ServerGroupRecord, (), (id, name, group_index, library_position, servers))

// AppConfiguration.defaultServerGroup, else the group of lowest groupIndex (then id).
rt::Task<Result<GroupId>> get_default_group(ServerManagerRef self);
// Every group by groupIndex, each with its servers by index.
rt::Task<Result<std::vector<ServerGroupRecord>>> list_groups(ServerManagerRef self);
// Sets the group's name as given once it is a name (`rt_path::check_ui_name`:
// not empty or blank, no NUL, UTF-8, at most rt_path::kMaxUiNameBytes).
rt::Task<Result<void>> rename_server_group(ServerManagerRef self, GroupId group, std::string name);
// Its servers follow the default group's, in their order.
rt::Task<Result<void>> delete_server_group(ServerManagerRef self, GroupId group);
// Folders first, then loose servers, each by name without regard to case.
rt::Task<Result<void>> arrange_server_library(ServerManagerRef self);

struct BeforeServer {
    ServerId server;
};
BOOST_DESCRIBE_STRUCT(BeforeServer, (), (server))
struct EndOfGroup {
    GroupId group;
};
BOOST_DESCRIBE_STRUCT(EndOfGroup, (), (group))
struct BeforeGroup {
    GroupId group;
};
BOOST_DESCRIBE_STRUCT(BeforeGroup, (), (group))
struct EndOfLibrary {};
using MoveServerTarget = std::variant<BeforeServer, EndOfGroup, BeforeGroup>;
using MoveGroupTarget = std::variant<BeforeGroup, BeforeServer, EndOfLibrary>;

// A folder left with fewer than two servers is dissolved: its last server goes to
// the end of the root and the folder is deleted, in the same transaction.
rt::Task<Result<void>> move_server(ServerManagerRef self, ServerId server, MoveServerTarget target);
rt::Task<Result<void>> move_server_group(ServerManagerRef self, GroupId group, MoveGroupTarget target);
// A new folder ("New Folder", made unique) at the target server's root place or
// at the end of the root, with the listed servers moved into it in order.
rt::Task<Result<GroupId>> create_folder_from_servers(ServerManagerRef self, std::vector<ServerId> servers,
                                                     std::optional<ServerId> target);

}  // namespace tarnel::server

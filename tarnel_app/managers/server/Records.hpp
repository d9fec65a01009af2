#pragma once
// Server records: the list with run states, the details of one server, the
// editable columns, the favourite flag, the folder and the EULA file.

#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/server/Library.hpp"

namespace tarnel::server {

// A listed server: its row's fields and its state now.
struct ListedServer : ServerListEntry {
    ServerState state;
};
BOOST_DESCRIBE_STRUCT(ListedServer, (ServerListEntry), (state))

struct ServerDetails {
    ServerId id;
    std::string name;
    bool favorite = false;
    ServerType server_type = ServerType::Vanilla;
    std::string game_version;
    std::int32_t port = 0;
    std::string motd;
    std::int32_t max_players = 0;
    bool online_mode = false;
    std::int32_t xmx = 0, xms = 0;
    std::string extra_java_args;
    bool auto_restart = false;
    Clock::time_point date_created;
    std::optional<Clock::time_point> last_started;
    ServerState state;
    std::optional<std::int32_t> icon_revision;
    std::optional<std::string> modloader_type, modloader_version;
    std::optional<ServerModpackInfo> modpack_info;
};
BOOST_DESCRIBE_STRUCT(ServerDetails, (),
                      (id, name, favorite, server_type, game_version, port, motd, max_players, online_mode, xmx, xms,
                       extra_java_args, auto_restart, date_created, last_started, state, icon_revision, modloader_type,
                       modloader_version, modpack_info))

struct ServerUpdate {
    std::optional<std::string> name;
    std::optional<std::int32_t> xmx, xms;
    std::optional<std::string> extra_java_args;
    std::optional<bool> auto_restart;
};
BOOST_DESCRIBE_STRUCT(ServerUpdate, (), (name, xmx, xms, extra_java_args, auto_restart))

// Groups in order, their servers in order, each with its state now.
rt::Task<Result<std::vector<ListedServer>>> list_servers(ServerManagerRef self);
// "Server not found" without a row; a row without runtime entry reads stopped.
rt::Task<Result<ServerDetails>> server_details(ServerManagerRef self, ServerId id);
// What an update may set: a name (`rt_path::check_ui_name`, field "name"),
// memory values above zero ("xmx must be a positive number of MiB"), extra
// Java arguments of at most kMaxServerTextBytes. Nothing is written when one
// is refused.
Result<void> check_server_update(const ServerUpdate& update);
// Writes the given fields (check_server_update first, and an xms above the
// xmx it would leave stored refused: "xms (4096 MiB) is above xmx (512 MiB)")
// and publishes the listing and the details.
rt::Task<Result<void>> update_server(ServerManagerRef self, ServerId id, ServerUpdate update);
rt::Task<Result<void>> set_favorite(ServerManagerRef self, ServerId id, bool favorite);
// Opens servers/<shortpath>/server (made when missing) in the file manager.
// Both of these are refused while the server is being deleted (not while it installs).
rt::Task<Result<void>> open_folder(ServerManagerRef self, ServerId id);
// Writes "eula=true\n" to server/eula.txt (the folder must exist).
rt::Task<Result<void>> accept_eula(ServerManagerRef self, ServerId id);

}  // namespace tarnel::server

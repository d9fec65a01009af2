#pragma once
// Creating an empty server: its folder, its record at the top of its group
// (and of the library root in the default group), an installing entry, and
// the install task that provisions the folder in the background: the vanilla
// jar (verified against the version metadata's checksum), `server.properties`
// and, with a mod loader, the loader and its launch configuration.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/domain/server/ServerId.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::server {

// The folder name of a new server: the name without the grapheme clusters that
// start with a character file systems refuse or a control character, trimmed,
// at most 64 clusters ("server" when nothing is left), then "_" and `now` in
// milliseconds since the Unix epoch (0 before it).
std::string generate_shortpath(std::string_view name, Clock::time_point now = Clock::now());

struct CreateServerArgs {
    std::string name;
    std::string game_version;
    std::optional<std::int32_t> port;
    std::int32_t group = 0;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
};

struct InstallRun;

// Ends an install task's run: the server takes `final_state`, the library
// queries are invalidated, the install slot is released and waiters on `run`
// are let go.
rt::Task<void> finish_install(const AppHandle& app, ServerId id, ServerState final_state, InstallRun& run);

// Answers with the new id at once; the install runs on its own.
rt::Task<Result<ServerId>> create_server(ServerManagerRef self, CreateServerArgs args);

// A server as the UI asks for it: no group means the default group (members
// left out that are optional read as null).
struct ServerRequest {
    std::string name;
    std::string game_version;
    std::optional<std::int32_t> port;
    std::optional<domain::server::ServerGroupId> group;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
};
BOOST_DESCRIBE_STRUCT(ServerRequest, (), (name, game_version, port, group, modloader_type, modloader_version))
TARNEL_SERDE_CONFIG(ServerRequest, c) { c.rename_all(serde::Case::Camel); }

// Checks what the UI asks for before anything is created, in this order: a
// name ("server name cannot be empty"), the port as `check_port`, the name as
// a name from the UI (`rt_path::check_ui_name`, field "name": not blank, no
// NUL, UTF-8, at most rt_path::kMaxUiNameBytes). Answers the group the server
// goes to: `group`, else the default group.
rt::Task<Result<std::int32_t>> check_requested_server(ServerManagerRef self, std::string name,
                                                      std::optional<std::int32_t> port,
                                                      std::optional<domain::server::ServerGroupId> group);

// `create_server` of a request that passed `check_requested_server`.
rt::Task<Result<ServerId>> create_requested_server(ServerManagerRef self, ServerRequest request);

// Puts the game version's server jar at server/server.jar, checked against the
// SHA-1 and size of the version document. A jar already there is kept when it
// matches and replaced otherwise.
rt::Task<Result<void>> download_vanilla_server_jar(AppHandle app, std::filesystem::path server_root,
                                                   std::string game_version, vtask::Subtask* progress,
                                                   rt::CancellationToken cancel);

// A network port the game server can listen on: 1 to 65535, else
// "Port must be between 1 and 65535, not <port>".
Result<void> check_port(std::int64_t port);

// The default server.properties of a new server.
std::string default_properties(std::int32_t port, std::string_view game_version);

}  // namespace tarnel::server

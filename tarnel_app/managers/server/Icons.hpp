#pragma once
// The stored images of servers: a server's own icon and the logo of a content
// file, passed on as they are stored.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

// servers/<shortpath>/icon.png (the file itself, never a link's target, at most
// kMaxIconBytes); none when it cannot be looked at. "Server not found" for an
// unknown id.
rt::Task<Result<std::optional<std::string>>> read_server_icon(ServerManagerRef self, ServerId id);

// The logo of a content file from the database cache: the CurseForge one,
// else the Modrinth one, else the file's own; none when it has no logo.
// "Server mod not found: <id>" for an unknown file.
rt::Task<Result<std::optional<std::string>>> read_server_mod_icon(ServerManagerRef self, std::string mod_id);

}  // namespace tarnel::server

#pragma once
// Internal to server creation: the record of a new server, inserted under the
// library lock at the top of its group (index one below the group's lowest)
// and, in the default group, at the top of the library root (library position
// one below the lowest of its servers and of the groups).

#include <string>
#include <vector>

#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {

struct NewServerRow {
    std::string name;
    std::string shortpath;
    std::int32_t group = 0;
    std::string game_version;
    std::vector<repos::db::server::SetParam> columns;  // besides the required ones and the library position
};

rt::Task<Result<ServerId>> insert_new_server_row(ServerManagerRef self, NewServerRow row);

}  // namespace tarnel::server

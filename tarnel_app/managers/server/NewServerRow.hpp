#pragma once
// Internal to server creation: the folder and the record of a new server. Under
// the library lock, the folder servers/<short path> is made (the short path
// generated from the name; a later millisecond when a folder of that name is
// there already) with its `server` subfolder, marked as not yet recorded
// (domain/PendingFolder.hpp); then the record is inserted at the top of its
// group (index one below the group's lowest) and, in the default group, at the
// top of the library root (library position one below the lowest of its
// servers and of the groups); then the marker is cleared. A record that cannot
// be written takes the folder away again; a kill in between leaves a marked
// folder, which the start-up load removes.

#include <string>
#include <vector>

#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {

struct NewServerRow {
    std::string name;
    std::int32_t group = 0;
    std::string game_version;
    std::vector<repos::db::server::SetParam> columns;  // besides the required ones and the library position
};

struct PlacedServer {
    ServerId id;
    rt_path::FolderName folder_name;
};

rt::Task<Result<PlacedServer>> place_new_server(ServerManagerRef self, NewServerRow row);

// The record alone, placed as above, for the folder `shortpath` that is there
// already; the caller holds the library lock.
rt::Task<Result<ServerId>> insert_new_server_row(ServerManagerRef self, NewServerRow row, rt_path::FolderName shortpath);

}  // namespace tarnel::server

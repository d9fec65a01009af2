#pragma once
// The server phase of the service's start: the servers' rows, their folders
// settled against them, and the processes of earlier runs taken over.

#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

// Under the library lock: reads every server row and gives each without an
// entry a stopped one (an entry already there, of a server created since the
// start, stays); then settles the folders of `servers` against the rows: a
// folder a creation or deletion left marked (domain/PendingFolder.hpp) is
// removed when no row names it and loses its marker otherwise, an empty folder
// without a row is removed, any other real folder without a row gets one from
// what it holds (FolderAdoption.hpp) and a stopped entry; a link without a row
// (and any row without a folder) is named in the log and kept. A failed query
// inserts nothing.
rt::Task<Result<void>> load_servers(ServerManagerRef self);
// The server phase of the start-up background tasks: `load_servers` (a failure
// only logged), then the processes of earlier runs that still run are taken over.
rt::Task<void> launch_background_tasks(ServerManagerRef self);

}  // namespace tarnel::server

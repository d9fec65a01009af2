#pragma once
// Deleting a server: its process stopped and its install cancelled, each
// awaited, before the row, the folder and the runtime entry go, all or none: a
// row that cannot be deleted leaves the server stopped and whole, and a folder
// that cannot be removed once its row is gone stays marked for the next start
// to remove. Refused while a process of the server still runs (one that
// outlived the stop times, or one an earlier run of the service left in the
// folder).

#include "tarnel_app/managers/server/ServerManager.hpp"

namespace tarnel::server {

rt::Task<Result<void>> delete_server(ServerManagerRef self, ServerId id);

}  // namespace tarnel::server

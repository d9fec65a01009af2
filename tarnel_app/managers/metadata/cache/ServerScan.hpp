#pragma once
// The local scan of one server's content: `server/mods` (".jar") and
// `server/world/datapacks` (".zip") of `servers/<folder name>`, mirrored into
// its `ServerModFileCache` rows. The row query runs first and its failure
// fails the scan, as does a folder that exists but cannot be listed. An entry
// is unchanged when its size and enabled flag equal its row's; the changed
// ones are hashed one per logical processor at a time and their rows written
// a batch at a time, each batch in one transaction. A failure of one entry is
// logged and leaves the others alone.

#include <cstdint>
#include <string>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/FolderName.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata {

rt::Task<Result<void>> cache_server_local(AppHandle app, std::int32_t server_id, rt_path::FolderName folder_name);

}  // namespace tarnel::metadata

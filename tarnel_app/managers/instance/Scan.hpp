#pragma once
// The start-up scan of the `instances` folder: every valid instance folder is
// registered (given a row when it has none), its instance.json normalised, its
// content queued for metadata caching and its modpack checked for updates.

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_repos/db/Records.hpp"

namespace tarnel::instance {

// At most this many modpack update checks run at once.
inline constexpr std::size_t kUpdateCheckPermits = 20;

// The library's folder, order and registry locks, held by a scan from before
// it starts until every folder is registered: a procedure that reads the
// library waits for the whole of it instead of seeing part of it, and no
// creation places or renames a folder meanwhile. Taken in the lock order
// (folders, order, then registry), after the default group is known.
//
// A folder marked as not yet recorded (domain/PendingFolder.hpp) that no row
// names is removed; one that a row names loses its marker. Any other folder
// without a row is registered and given one.
struct ScanHold {
    rt::AsyncMutex::Guard folders;
    rt::AsyncMutex::Guard order;
    rt::RwLocked<InstanceMap>::WriteGuard registry;
    Result<GroupId> default_group;
};
rt::Task<ScanHold> hold_for_scan(InstanceManagerRef self);

// Run once by the start-up background task with the hold taken before the
// service served: the scan (its failure is dropped). The start-up task then
// starts the importer's background task.
rt::Task<void> launch_background_tasks(InstanceManagerRef self, ScanHold hold);

// Takes the hold itself.
rt::Task<Result<void>> scan_instances(InstanceManagerRef self);
// Releases `hold` when it ends, whatever the outcome.
rt::Task<Result<void>> scan_instances(InstanceManagerRef self, ScanHold hold);

// Classifies one folder: nothing when it is not an instance (no readable
// instance.json and no row), otherwise a valid or an invalid entry.
rt::Task<std::optional<Instance>> scan_instance(InstanceManagerRef self, std::filesystem::path folder,
                                                rt_path::FolderName shortpath,
                                                std::optional<repos::db::instance::Data> row);

}  // namespace tarnel::instance

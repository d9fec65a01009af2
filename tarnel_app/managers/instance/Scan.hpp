#pragma once
// The start-up scan of the `instances` folder: every valid instance folder is
// registered (given a row when it has none), its instance.json normalised, its
// content queued for metadata caching and its modpack checked for updates.

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_repos/db/Instance.hpp"

namespace tarnel::instance {

// At most this many modpack update checks run at once.
inline constexpr std::size_t kUpdateCheckPermits = 20;

// Run once by the start-up background task: the scan (its failure is
// dropped). The start-up task then starts the importer's background task.
rt::Task<void> launch_background_tasks(InstanceManagerRef self);

rt::Task<Result<void>> scan_instances(InstanceManagerRef self);

// Classifies one folder: nothing when it is not an instance (no readable
// instance.json and no row), otherwise a valid or an invalid entry.
rt::Task<std::optional<Instance>> scan_instance(InstanceManagerRef self, std::filesystem::path folder,
                                                std::string shortpath,
                                                std::optional<repos::db::instance::Data> row);

}  // namespace tarnel::instance

#pragma once
// Builds the shared state at start-up: the consent checksum, the database, the
// web client, every manager, the account refresh service and the background
// tasks.

#include <filesystem>
#include <string>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::app {

rt::Task<AppHandle> build_app_state(std::filesystem::path runtime_path, std::string vxl_base_api,
                                    InvalidationSender invalidation_channel);

// Installs every manager of the service into a state that has none yet, in
// the order of `ManagerSlot`, then sets the seams between them (the settings'
// system profile sync and running-games probe, the Java manager's version
// manifest, the instance manager's preparation).
void install_managers(const AppHandle& app, std::optional<std::string> latest_consent_sha);

}  // namespace tarnel::app

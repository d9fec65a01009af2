#pragma once
// Content installs the instance chooses the file for: the newest file of an
// installed content's project that its update channels allow, and the first
// file of a project that fits the instance's game version and mod loader.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"

namespace tarnel::installer {

using ModUpdate = std::variant<platforms::curseforge::File, platforms::modrinth::Version>;

// The update of an installed content file: newest first, through the first
// channel with updates allowed that offers a file, and only a file published
// after the installed one. None when nothing newer is allowed.
rt::Task<Result<std::optional<ModUpdate>>> find_mod_update(instance::InstanceManagerRef self, domain::InstanceId id, std::string mod_id);
// Installs the update in place of the file, without dependencies.
rt::Task<Result<domain::VisualTaskId>> update_mod(instance::InstanceManagerRef self, domain::InstanceId id, std::string mod_id);

rt::Task<Result<domain::VisualTaskId>> install_latest_curseforge_mod(instance::InstanceManagerRef self, domain::InstanceId id,
                                                                     std::uint32_t project_id);
rt::Task<Result<domain::VisualTaskId>> install_latest_modrinth_mod(instance::InstanceManagerRef self, domain::InstanceId id,
                                                                   std::string project_id);

// The instance's own mod sources, or those of the settings.
rt::Task<Result<domain::ModSources>> get_instance_mod_sources(instance::InstanceManagerRef self, domain::InstanceId id);

}  // namespace tarnel::installer

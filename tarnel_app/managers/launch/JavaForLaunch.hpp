#pragma once
// The Java a launch runs with: the instance's override when it has one, else
// the Java of the system profile the game version needs, installing a managed
// one when none is usable and automatic Java management is on.

#include <optional>
#include <string>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/launch/Subtasks.hpp"
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::launch {

// Chooses (and when needed installs) the Java of a launch and records the
// choice in the game log. `game_log` may be null; its lines are written only
// when it has a log file. An install reports on the subtasks' two Java entries.
rt::Task<Result<domain::java::JavaComponent>> check_and_install(
    AppHandle app, const pelmora::VersionInfo& version_info, TSubtasks subtasks,
    const domain::StandardVersion& version, const minecraft::LaunchLog* game_log,
    std::optional<domain::JavaOverride> java_override, bool auto_manage_java);

// The profile a launch needs: `version_profile`, except LegacyFixed1 for
// release "1.16.5" with a Forge loader.
java::SystemJavaProfileName required_java_profile(java::SystemJavaProfileName version_profile,
                                                          const domain::StandardVersion& version);

// The component as a multi-line record, one field per line.
std::string pretty_debug(const domain::java::JavaComponent& java);

}  // namespace tarnel::launch

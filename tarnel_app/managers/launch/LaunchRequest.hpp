#pragma once
// The entry of the install-then-launch pipeline: checks that the instance may
// be prepared, resolves the per-launch settings, registers the visual task,
// marks the instance queued, opens the game log and spawns the launch task.

#include <optional>

#include "tarnel_app/managers/account/AccountTypes.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/launch/LaunchInputs.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::launch {

using instance::InstalledModEntry;

struct LaunchHandle {
    // Completes (with a value or closed) when the launch task has ended.
    rt::Oneshot<serde::Unit>::Receiver done;
    domain::VisualTaskId task_id = 0;
};

// With an account the game is launched for it; without one the instance is
// only prepared (and `callback_task`, when given, finishes an import). The
// settings are read once, here, into the launch's inputs.
rt::Task<Result<LaunchHandle>> prepare_game(LaunchManagerRef self, InstanceId instance_id,
                                            std::optional<account::FullAccount> launch_account,
                                            std::optional<CallbackTask> callback_task, bool deep_check);

// The settings text of a game resolution ("<kind>:<width>x<height>"); none when malformed.
std::optional<domain::Resolution> parse_resolution_setting(const std::optional<std::string>& text);

// The mod list line of the launch log.
std::string format_mod_list(const std::vector<InstalledModEntry>& mods);

}  // namespace tarnel::launch

#pragma once
// What a launch request resolves and hands to its launch task: the instance,
// the per-launch settings (read once, when the launch is requested), the
// visual task and the game log.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/account/AccountTypes.hpp"
#include "tarnel_app/managers/instance/InstanceLeases.hpp"
#include "tarnel_app/managers/java/RuntimesInUse.hpp"
#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_app/managers/launch/PreparationCancels.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_rt_path/InstancePath.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"

namespace tarnel::launch {

using instance::InstanceLeases;

// Finishes an import once the instance is prepared; called at most once,
// with the `FinalizingImport` subtask.
using CallbackTask = std::function<rt::Task<Result<void>>(vtask::Subtask&)>;

struct LaunchInputs {
    AppHandle app;
    InstanceId instance_id;
    // Keeps the folder and version in place until the instance is inactive
    // again; released with that state change (change_launch_state).
    InstanceLeases::Lease lease;
    std::chrono::system_clock::time_point request_time{};
    std::unique_ptr<vtask::VisualTask> task;
    domain::VisualTaskId task_id = 0;
    std::optional<account::FullAccount> launch_account;
    std::optional<CallbackTask> callback_task;
    bool deep_check = false;
    domain::info::Instance config;
    rt_path::InstancePath instance_path{std::filesystem::path()};
    std::filesystem::path runtime_root;
    std::optional<domain::StandardVersion> version;
    std::optional<domain::JavaOverride> java_override;
    bool auto_manage_java = false;
    std::uint16_t min_mb = 0;
    std::uint16_t max_mb = 0;
    std::string java_args;
    std::optional<domain::Resolution> resolution;
    std::optional<std::string> pre_launch_hook;
    std::optional<std::string> post_exit_hook;
    std::optional<std::string> wrapper_command;
    // The setting launcher_action_on_game_launch: the state lines carry it.
    std::string launch_action;
    // The setting discord_integration: the presence lines go out.
    bool presence_lines = false;
    // Game files fetched at a time (the setting concurrent_downloads, at least one).
    std::size_t download_concurrency = 1;
    std::optional<domain::GameLogId> log_id;
    GameLogSender log;
    std::shared_ptr<LogFile> log_file;
    // The chosen Java, marked in use from its choice until the game has ended.
    java::RuntimesInUse::Lease java_in_use;
    // Its path: the game's process record names it among the game's programs.
    std::filesystem::path java;
    // The preparation's entry among those a kill cancels, from its queueing
    // until the preparation has ended.
    PreparationCancels::Entry preparation;
    // A kill of the instance (the entry's token) or the service's stop: the
    // preparation ends wherever it waits (launch_task races it against this).
    rt::CancellationToken stop;
    // The flush of the game files this launch fetched, begun once the game
    // has started; awaited before the launch ends.
    std::optional<rt::JoinHandle<void>> files_flush;
};

}  // namespace tarnel::launch

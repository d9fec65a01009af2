#pragma once
// One launch: waits for the preparation permit, prepares the instance, then
// announces, supervises and closes the game, runs the post-exit hook and
// reports the launch metric. A game that Java ended before it started
// (GameEnd::never_started) leaves the instance inactive with a failed visual
// task, titled as the launch, that quotes the last lines Java wrote
// (GameEnd::last_lines: standard output and standard error, as read).

#include "tarnel_app/managers/launch/LaunchInputs.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_scheduler/Oneshot.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::launch {

// Sends on `done` when finished. The preparation is the job `job` (the
// service's stop cancels it, as a kill of the instance does); the game it
// starts is none.
rt::Task<void> launch_task(LaunchInputs in, rt::RunningJobs::Ticket job, rt::Oneshot<serde::Unit>::Sender done);

// The metric event of a finished launch task (`event_name` and `data`), or
// none when nothing is reported.
struct LaunchMetricInputs {
    bool first_run = false;
    std::optional<std::chrono::system_clock::time_point> time_at_start;
    std::chrono::system_clock::time_point request_time{};
    std::chrono::system_clock::time_point end_time{};
    std::int32_t offset_seconds = 0;
    std::uint32_t mods_count = 0;
    std::optional<std::string> modloader_name, modloader_version, modplatform;
    std::string version;
    std::uint16_t xmx = 0, xms = 0;
};
std::optional<Json> launch_metric(const LaunchMetricInputs& m);

// Runs the post-exit hook `hook` (shell words; none or empty: nothing) in
// `cwd`, the game's folder, within the launch's hook limit; what it did is
// logged.
rt::Task<void> run_post_exit_hook(AppHandle app, std::optional<std::string> hook, std::filesystem::path cwd);

}  // namespace tarnel::launch

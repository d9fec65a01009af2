/*
 * Work that may finish after the service is up runs here, in coroutines that each hold their own
 * handle of the shared state. One path awaits the instance and server libraries in turn, starts
 * the metadata loops and then reports a module status. The other spawns small independent tasks
 * that read settings or the account and print marker lines for the parent process, or contact the
 * web service. Failures end at most the task they occur in; they are logged or dropped and never
 * reach the caller.
 */
#include "tarnel_app/startup/BackgroundTasks.hpp"

#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/CoreModuleStatus.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_app/managers/importer/InstanceImportManager.hpp"
#include "tarnel_app/managers/launch/EarlierGames.hpp"
#include "tarnel_app/managers/metadata_loops/BackgroundTasks.hpp"
#include "tarnel_app/managers/metrics/MetricsManager.hpp"
#include "tarnel_app/managers/server/ServerStartup.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel {
namespace {

constexpr std::string_view kBackgroundTasksLog = "tarnel_app::managers::app";
using Clock = std::chrono::steady_clock;

// The marker lines carry these exact words, so a changed spelling changes what the parent process
// reads.
std::string_view flag(bool v) { return v ? "true" : "false"; }

// ---------------------------------------------------------------------------
// The start-up work of each subsystem, in the order background_launch runs it.

// Instance library: awaits `scan_instances` (a failure is discarded without a
// log line), takes over the games an earlier run left running and starts the
// importer's watcher task.
rt::Task<void> launch_instance_background_tasks(AppHandle app, instance::ScanHold library) {
    // The hold on the library moves into the scan here; nothing in this function can release it or
    // use it afterwards.
    auto launching = instance::launch_background_tasks(app->instance_manager(app), std::move(library));
    co_await std::move(launching);
    // Begins only once the scan has been awaited, so the games are taken over against a library
    // that has already been read.
    auto adopting = launch::adopt_earlier_games(app->launch_manager(app));
    co_await std::move(adopting);
    importer::launch_background_tasks(importer::import_manager(app));
}

// Server library: awaits `load_servers` (a failure logs "Failed to load servers: "),
// adopts the server processes recorded by an earlier run and queues every known
// server for the metadata cache.
rt::Task<void> launch_server_background_tasks(AppHandle app) {
    auto loading = server::launch_background_tasks(app->server_manager(app));
    co_await std::move(loading);
}

// Metadata cache: starts its five long-running tasks, detached.
void launch_meta_cache_background_tasks(const AppHandle& app) { metadata_loops::launch_background_tasks(app); }

// ---------------------------------------------------------------------------

// The usage event of this start (posted only once the terms are accepted).
rt::Task<Result<void>> track_launcher_started(AppHandle app) {
    // The result goes back to the caller, which bounds the wait and discards the outcome.
    Json event = Json::object();
    event["event_name"] = "launcher_started";
    co_return co_await metrics::track_event(app->metrics_manager(app), std::move(event));
}

}  // namespace

// The phases run one after another, so a slow instance scan delays the server library, the
// metadata loops and the final status. Each phase is timed separately, and the total is measured
// from task_start.
rt::Task<void> background_launch(AppHandle app, instance::ScanHold library) {
    const auto task_start = Clock::now();

    auto phase_start = Clock::now();
    auto instances = launch_instance_background_tasks(app, std::move(library));
    co_await std::move(instances);
    TLOG_DEBUG(kBackgroundTasksLog, "[startup-timing] instance_manager.launch_background_tasks (scan_instances) completed in {}s",
               log::seconds_since(phase_start));

    phase_start = Clock::now();
    co_await launch_server_background_tasks(app);
    TLOG_DEBUG(kBackgroundTasksLog, "[startup-timing] server_manager.launch_background_tasks completed in {}s",
               log::seconds_since(phase_start));

    phase_start = Clock::now();
    // This call isn't awaited: the time logged next covers starting the loops, not the work they
    // do.
    launch_meta_cache_background_tasks(app);
    TLOG_DEBUG(kBackgroundTasksLog, "[startup-timing] meta_cache_manager.launch_background_tasks completed in {}s",
               log::seconds_since(phase_start));

    TLOG_DEBUG(kBackgroundTasksLog, "[startup-timing] all background tasks ready, emitting LaunchBackgroundTasks status (took {}s)",
               log::seconds_since(task_start));
    // Sent after the libraries have been awaited but with the metadata loops merely started, so it
    // doesn't mean that the cache is filled.
    update_core_module_status(CoreModuleStatus::LaunchBackgroundTasks);
}

// When the settings can't be read, neither marker is written; no default value is announced in
// their place.
rt::Task<void> settings_flag_lines(AppHandle app) {
    auto query = settings::read_settings(app->settings_manager(app));
    auto settings = co_await std::move(query);
    if (!settings.ok()) {
        TLOG_ERROR(kBackgroundTasksLog, "Error getting settings: {}", settings.error().display());
        co_return;
    }
    TLOG_INFO(kBackgroundTasksLog, "_SHOW_APP_CLOSE_WARNING_:{}", flag(settings->show_app_close_warning));
    io::print_line("_SHOW_APP_CLOSE_WARNING_:" + std::string(flag(settings->show_app_close_warning)));
    // The value printed under this marker is the reduced_motion setting. Log and standard output
    // get the same text.
    TLOG_INFO(kBackgroundTasksLog, "_POTATO_PC_MODE_:{}", flag(settings->reduced_motion));
    io::print_line("_POTATO_PC_MODE_:" + std::string(flag(settings->reduced_motion)));
}

// A failed lookup and an account without a user both leave the address empty; only the failure is
// logged. The print call is made in all these cases.
rt::Task<void> vxl_account_email_line(AppHandle app) {
    auto lookup = account::get_vxl_account(app->account_manager(app));
    auto linked = co_await std::move(lookup);
    std::optional<std::string> email;
    if (!linked.ok())
        TLOG_ERROR(kBackgroundTasksLog, "Error getting VXL account: {}", linked.error().display());
    else if (linked->user)
        email = linked->user->email;
    account::print_vxl_email_line(email);
}

// A read failure counts as the integration being off: nothing is printed and, unlike in
// settings_flag_lines, nothing is logged.
rt::Task<void> presence_start_line(AppHandle app) {
    auto query = settings::read_settings(app->settings_manager(app));
    auto settings = co_await std::move(query);
    if (settings.ok() && settings->discord_integration) io::print_line("_DRPC_:INIT");
}

// The event waits for the request to end, whatever its result, and each step has its own limit.
// With the defaults of 30000 ms each, two silent services keep this task for about 60 seconds.
rt::Task<void> announcement_and_launch_event(AppHandle app, std::string vxl_base_api, BackgroundTaskLimits limits) {
    // The answer is not read; a failure or a time-out is discarded.
    auto request = net::HttpRequest::get(vxl_base_api + "/v1/announcement");
    request.timeout = limits.announcement;
    auto sending = app->web_client().send(std::move(request));
    (void)co_await std::move(sending);

    // The limit covers the whole tracking task, not just a single request as above.
    auto tracking = rt::with_timeout(track_launcher_started(app), limits.metrics);
    (void)co_await std::move(tracking);
}

// Each task gets its own copy of the handle, and the last one also a copy of the base address, so
// the caller's references needn't outlive this call. Spawning order doesn't fix the order of the
// printed lines, since each task first awaits its own lookup.
void spawn_background_tasks(const AppHandle& app, BackgroundTaskLimits limits) {
    rt::spawn(settings_flag_lines(app), "settings flag lines");
    rt::spawn(vxl_account_email_line(app), "product account e-mail line");
    rt::spawn(presence_start_line(app), "presence start line");
    rt::spawn(announcement_and_launch_event(app, app->vxl_base_api, limits), "announcement and launch event");
}

}  // namespace tarnel

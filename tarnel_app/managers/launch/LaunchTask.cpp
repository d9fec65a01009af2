/*
 * Runs a queued launch to its end in the background. launch_task awaits the preparation and then
 * takes one of three ways: a failure, a finished preparation with no game, or a started process
 * that it records, shows as Running and supervises until it ends. The visual task and the job
 * ticket cover the preparation only, while the lease is held until the instance is set Inactive.
 * After a game the order is fixed: remove the process record, run the post-exit hook, set
 * Inactive. Closing the log and sending the metric follow, and `done` is signalled last.
 */
#include "tarnel_app/managers/launch/LaunchTask.hpp"

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/metrics/MetricsManager.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/PrepareSequence.hpp"
#include "tarnel_app/managers/launch/Supervision.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/ShellWords.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"

namespace tarnel::launch {

namespace keys = instance::keys;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
constexpr std::string_view kLaunchTaskLog = "tarnel_app::managers::instance::run";

// Presence lines go out only when the setting was on as the launch was requested.
void presence_line(const LaunchInputs& in, std::string_view line) {
    if (in.presence_lines) io::print_line(line);
}

rt::Task<void> run_post_exit_hook_of(const LaunchInputs& in) {
    auto running = run_post_exit_hook(in.app, in.post_exit_hook, in.instance_path.get_data_path());
    co_await std::move(running);
}

rt::Task<void> set_state(const LaunchInputs& in, domain::LaunchState state) {
    // Passes no lease, so the default empty one is used and the launch keeps its own while the
    // game is running.
    auto changing = change_launch_state(in.app->launch_manager(in.app), in.instance_id, std::move(state),
                                        in.launch_action);
    auto changed = co_await std::move(changing);
    (void)changed;  // the instance may be gone meanwhile
}

// `Inactive`, naming the visual task when the launch failed; the launch's lease goes with it.
rt::Task<void> set_inactive(LaunchInputs& in, std::optional<domain::VisualTaskId> failed_task) {
    // Moves the lease out of the inputs, so a launch calls this at most once, as its last change
    // of state.
    auto changing = change_launch_state(in.app->launch_manager(in.app), in.instance_id,
                                        domain::LaunchState::inactive(failed_task), in.launch_action,
                                        std::move(in.lease));
    auto changed = co_await std::move(changing);
    (void)changed;  // the instance may be gone meanwhile
}

// A failed visual task, titled as the launch, that tells why Java ended the
// game before it started (the last lines Java wrote, on either stream): the
// launch task itself completed when the game was handed back.
// A launch task failed with `error`, for the instance's failed state: the
// launch's own task has completed by the time the game has started.
rt::Task<domain::VisualTaskId> failed_launch_task(AppHandle app, const LaunchInputs& in, Error error) {
    TLOG_WARN(kLaunchTaskLog, "Instance {}: {}", in.instance_id.value, error.display_chain());
    vtask::VisualTask task(domain::Translation::instance_task_launch(in.config.name));
    // Registered before it is failed: the id comes from the registration, and fail consumes the
    // task object.
    auto spawning = vtask::spawn_task(app->visual_task_manager(app), task);
    const domain::VisualTaskId id = co_await std::move(spawning);
    std::move(task).fail(std::move(error));
    co_return id;
}

rt::Task<domain::VisualTaskId> failed_start_task(AppHandle app, const LaunchInputs& in, const GameEnd& end) {
    std::string why = end.last_lines();
    const std::string headline = "The game ended before it started (" + end.status->display() + ")";
    // When Java wrote something, its last lines become the underlying error and the headline with
    // the exit status is the context around it. Without output the headline is the whole error.
    Error error = why.empty() ? Error::msg(headline) : Error::msg(std::move(why)).context(headline);
    auto failing = failed_launch_task(std::move(app), in, std::move(error));
    co_return co_await std::move(failing);
}

// Kills and reaps a game the task cannot supervise.
rt::Task<void> stop_unsupervised(ChildProcess& process) {
    // The wait follows only a successful kill. If the kill failed, waiting could last as long as
    // the game itself.
    if (process.kill().ok()) {
        auto waited = co_await process.wait();
        (void)waited;
    }
}

// Copies of what the metric needs from an instance's configuration, so nothing here points into
// the registry's entry after the read.
struct InstanceFacts {
    std::optional<std::string> modloader_name, modloader_version, modplatform;
    std::string version;
};

rt::Task<std::optional<InstanceFacts>> instance_facts(AppHandle app, InstanceId id) {
    auto reading = instance::read_instance(app->instance_manager(app), id);
    auto entry = co_await std::move(reading);
    if (!entry.ok() || !entry->data()) co_return std::nullopt;
    const auto& config = entry->data()->config;
    InstanceFacts facts;
    // Stays in place when the instance has no version yet, so the metric has a version text in
    // every case.
    facts.version = "unknown";
    if (const auto& v = config.game_configuration.version) {
        if (v->kind() == domain::GameVersionKind::Standard) {
            const auto& standard = v->get<domain::GameVersionKind::Standard>();
            facts.version = standard.release;
            if (!standard.modloaders.empty()) {
                // Only the first modloader is reported, even when the version lists several.
                facts.modloader_name = std::string(domain::to_string(standard.modloaders.begin()->type_));
                facts.modloader_version = standard.modloaders.begin()->version;
            }
        } else {
            facts.version = v->get<domain::GameVersionKind::Custom>();
        }
    }
    if (config.modpack)
        facts.modplatform = config.modpack->modpack.kind() == domain::ModpackKind::Curseforge ? "curseforge" : "modrinth";
    co_return facts;
}

// Drops fractions toward zero: 1999 ms counts as 1 second.
std::int64_t whole_seconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }
std::int64_t unix_seconds(Clock::time_point t) { return whole_seconds(t.time_since_epoch()); }

// The end of every launch that got past the preparation: the log closes, the metric is sent.
rt::Task<void> close_launch(LaunchInputs& in, bool first_run, std::optional<Clock::time_point> time_at_start) {
    const AppHandle app = in.app;
    const InstanceId id = in.instance_id;
    // The log handle is dropped and the file closed before the key is invalidated, so a reader
    // that fetches the logs in response finds the file finished.
    in.log.reset();
    if (in.log_file) in.log_file->close();
    in.log_file.reset();
    app->invalidate(keys::kGetLogs, Json(id.value));
    // Taken before the mods are listed and the instance is read, so the time those take does not
    // lengthen the reported durations.
    const auto end_time = Clock::now();
    const auto offset = LocalTime::now().offset_seconds;

    std::uint32_t mods_count = 0;
    auto listing = instance::list_mods(app->instance_manager(app), id);
    // A failed listing leaves the count at 0, which launch_metric leaves out of the event just
    // like an instance without mods.
    if (auto mods = co_await std::move(listing); mods.ok()) mods_count = static_cast<std::uint32_t>(mods->size());
    auto facts = co_await instance_facts(app, id);
    // The instance may have been deleted since it became inactive; the log is closed by then and
    // only the metric is skipped.
    if (!facts) co_return;

    LaunchMetricInputs m;
    m.first_run = first_run;
    m.time_at_start = time_at_start;
    m.request_time = in.request_time;
    m.end_time = end_time;
    m.offset_seconds = offset;
    m.mods_count = mods_count;
    m.modloader_name = facts->modloader_name;
    m.modloader_version = facts->modloader_version;
    m.modplatform = facts->modplatform;
    m.version = facts->version;
    m.xmx = in.max_mb;
    m.xms = in.min_mb;
    auto event = launch_metric(m);
    if (!event) {
        // The preparation failed (the task told why) or only prepared: no game started, nothing to report.
        TLOG_DEBUG(kLaunchTaskLog, "No launch metric for instance {}: no game was started", id.value);
        co_return;
    }
    auto sent = co_await metrics::track_event(app->metrics_manager(app), std::move(*event));
    // Metrics that are not available are a normal condition and stay at debug level; any other
    // failure to send is logged as an error. Neither affects the launch, which is already over.
    if (!sent.ok() && is_not_available(sent.error())) {
        TLOG_DEBUG(kLaunchTaskLog, "Launch metrics not sent: {}", sent.error().display());
    } else if (!sent.ok()) {
        if (first_run)
            TLOG_EVENT_ERROR(kLaunchTaskLog, {log::msg("failed to track instance installed event"), {"error", sent.error()}});
        else
            TLOG_EVENT_ERROR(kLaunchTaskLog, {log::msg("failed to track instance launched event"), {"error", sent.error()}});
    }
}

}  // namespace

// Builds the event from its inputs alone, without reading a clock or the registry. A first run
// takes precedence and gives the install event even if a game was played; otherwise a start time
// is needed, and with neither there is no event.
std::optional<Json> launch_metric(const LaunchMetricInputs& m) {
    Json data = Json::object();
    if (m.mods_count != 0) data["mods_count"] = m.mods_count;
    if (m.modloader_name) data["modloader_name"] = *m.modloader_name;
    if (m.modloader_version) data["modloader_version"] = *m.modloader_version;
    if (m.modplatform) data["modplatform"] = *m.modplatform;
    data["version"] = m.version;
    Json event = Json::object();
    if (m.first_run) {
        // Counts from the request, not from the start of the preparation: a request at second 100
        // and an end at second 190 give 90.
        data["seconds_taken"] = static_cast<std::int32_t>(whole_seconds(m.end_time - m.request_time));
        event["event_name"] = "instance_installed";
    } else if (m.time_at_start) {
        data["xmx_memory"] = static_cast<std::int32_t>(m.xmx);
        data["xms_memory"] = static_cast<std::int32_t>(m.xms);
        data["time_to_start_secs"] = whole_seconds(m.end_time - *m.time_at_start);
        data["timestamp_start"] = unix_seconds(m.request_time);
        data["timestamp_end"] = unix_seconds(m.end_time);
        // Whole hours, cut toward zero: an offset of 19800 seconds is sent as 5, and one of -12600
        // as -3.
        data["timezone_offset"] = static_cast<std::int32_t>(m.offset_seconds / 3600);
        event["event_name"] = "instance_launched";
    } else {
        return std::nullopt;
    }
    event["data"] = std::move(data);
    return event;
}

// Returns nothing to the caller: each failure is only logged, so a broken hook cannot keep
// launch_task from setting the instance Inactive.
rt::Task<void> run_post_exit_hook(AppHandle app, std::optional<std::string> hook, std::filesystem::path cwd) {
    if (!hook || hook->empty()) co_return;
    auto words = text::split_shell_words(*hook);
    if (!words) {
        TLOG_ERROR(kLaunchTaskLog, "Post-exit hook failed to parse: Failed to parse post-exit hook");
        co_return;
    }
    // A hook made only of spaces passes the empty check above but splits into no words, which
    // leaves no program to run.
    if (words->empty()) {
        TLOG_ERROR(kLaunchTaskLog, "Post-exit hook is empty");
        co_return;
    }
    const auto limit = app->launch_manager(app)->timings().hook_limit;
    auto outcome = co_await run_hook(std::move(*words), std::move(cwd), limit);
    if (std::holds_alternative<HookTimedOut>(outcome)) {
        TLOG_WARN(kLaunchTaskLog, "Post-exit hook did not finish within {}; killed it", duration_debug(limit));
    } else if (auto* failed = std::get_if<HookSpawnFailed>(&outcome)) {
        TLOG_ERROR(kLaunchTaskLog, "Post-exit hook failed to start: {}", failed->error);
    } else {
        // The two other outcomes are handled above, so std::get relies on HookExited being the one
        // that remains.
        auto& exited = std::get<HookExited>(outcome);
        if (exited.status.success())
            TLOG_INFO(kLaunchTaskLog, "Post-exit hook completed successfully {}", utf8_or_empty(exited.out));
        else
            TLOG_ERROR(kLaunchTaskLog, "Post-exit hook failed with status: {} \n{}", exited.status.debug(),
                       utf8_or_empty(exited.err));
    }
}

rt::Task<void> launch_task(LaunchInputs in, rt::RunningJobs::Ticket job, rt::Oneshot<serde::Unit>::Sender done) {
    const AppHandle app = in.app;
    const InstanceId id = in.instance_id;
    const domain::VisualTaskId task_id = in.task_id;
    auto mgr = app->instance_manager(app);

    std::error_code ec;
    // Read before the preparation starts, so it tells how the launch found the folder. With the
    // error code overload a failed check counts as false instead of throwing.
    const bool first_run = fs::is_directory(in.instance_path.get_setup_path(), ec);

    // Joins the token that kill_instance cancels through the preparation with the token of this
    // job, so the preparation has a single one to watch.
    in.stop = in.stop.child_token_with(job.token());
    auto preparing = prepare_in_turn(in);
    Result<std::unique_ptr<ChildProcess>> prepared = co_await std::move(preparing);
    in.preparation = {};  // a kill from now on is one of the game

    std::optional<Clock::time_point> time_at_start;
    if (!prepared.ok()) {
        // Inactive first: whoever sees the task failed finds the instance free again.
        co_await set_inactive(in, task_id);
        std::move(*in.task).fail(prepared.error());
        in.task.reset();
        job.end();
    } else if (!*prepared) {
        // Success with a null process means that the instance was prepared and there is no game to
        // supervise.
        std::move(*in.task).complete();
        in.task.reset();
        job.end();
    } else {
        std::unique_ptr<ChildProcess> process = std::move(prepared).value();
        std::move(*in.task).complete();
        in.task.reset();
        // The ticket stands for the preparation, so it ends before the supervision; otherwise the
        // job would count as running for as long as the game does.
        job.end();
        // Has to stay a named local: it then lives until this branch is left, by the early returns
        // as well, whereas a discarded result would be destroyed at once.
        auto liveness = instance::mark_game_running(mgr);
        presence_line(in, "_DRPC_:UPDATE_ACTIVITY|Playing Minecraft");
        // The sending end travels inside the Running state and the receiving end goes to the
        // supervision. The channel therefore has to exist before the state is set.
        auto [kill_tx, kill_rx] = domain::KillChannel::channel(1);
        const auto start_time = Clock::now();

        const auto pid = process->id();
        if (!pid) {
            TLOG_ERROR(kLaunchTaskLog, "Process exited before PID could be captured (instance {})", id.value);
            // The same order is used in each of the early exits below: the failed task is created
            // first because the Inactive state names it, and `done` is sent last.
            auto failing = failed_launch_task(app, in, Error::msg("The game ended before its process could be watched"));
            const domain::VisualTaskId failed = co_await std::move(failing);
            co_await set_inactive(in, failed);
            (void)done.send(serde::Unit{});
            co_return;
        }
        // The Running state needs a log id, and this check comes before it is dereferenced. The
        // process is already alive here, so it is stopped before the instance is released.
        if (!in.log_id) {
            TLOG_ERROR(kLaunchTaskLog, "log_id missing when launching instance {}", id.value);
            co_await stop_unsupervised(*process);
            auto failing = failed_launch_task(app, in, Error::msg("The game's log could not be opened"));
            const domain::VisualTaskId failed = co_await std::move(failing);
            co_await set_inactive(in, failed);
            (void)done.send(serde::Unit{});
            co_return;
        }
        // Recorded so that a later run of the service knows the game, which outlives it.
        auto record_job = [folder = in.instance_path.to_path(), pid = *pid, start_time, java = in.java] {
            return domain::record_process_blocking(folder, pid, start_time, java);
        };
        // Failing to write the record is only a warning; the game is supervised all the same.
        if (auto recorded = co_await rt::spawn_blocking(std::move(record_job)); !recorded.ok())
            TLOG_WARN(kLaunchTaskLog, "Instance {}: {}", id.value, recorded.error().display_chain());
        domain::LaunchRunning running{domain::KillSender(std::move(kill_tx)), start_time, *pid, *in.log_id};
        domain::LaunchState running_state{serde::kind<domain::LaunchStateKind::Running>, std::move(running)};
        co_await set_state(in, std::move(running_state));

        auto out = process->take_stdout();
        auto err = process->take_stderr();
        if (!out || !err) {
            TLOG_ERROR(kLaunchTaskLog, "Failed to capture stdout/stderr from child process for instance {}", id.value);
            co_await stop_unsupervised(*process);
            auto failing = failed_launch_task(app, in, Error::msg("The game's output could not be read"));
            const domain::VisualTaskId failed = co_await std::move(failing);
            co_await set_inactive(in, failed);
            (void)done.send(serde::Unit{});
            co_return;
        }
        // Serves only the metric and is set once the game's output is in hand. Launches that end
        // before this point leave it empty, which launch_metric takes as no game played.
        time_at_start = Clock::now();

        // Holds plain pointers to the process and the kill receiver. Both are locals of this
        // branch and outlive the supervision because it is awaited here.
        SupervisedGame game{process.get(), &kill_rx, std::move(out), std::move(err), in.log, in.log_file, start_time};
        const GameEnd end = co_await supervise(app, id, std::move(game));
        auto forget_job = [folder = in.instance_path.to_path(), pid = *pid] {
            domain::remove_process_record_blocking(folder, pid);
        };
        // Removed only after the supervision has returned; removed earlier, a later run of the
        // service would not know of a game still running.
        co_await rt::spawn_blocking(std::move(forget_job));
        in.java_in_use.release();
        presence_line(in, "_DRPC_:STOP_ACTIVITY");
        // Runs while the instance is still shown as Running and the lease is held, so
        // check_preparable refuses a new launch until the hook has ended or hit its time limit.
        co_await run_post_exit_hook_of(in);
        std::optional<domain::VisualTaskId> failed;
        // After an ordinary end `failed` stays empty and the instance becomes Inactive without
        // naming a task.
        if (end.never_started()) failed = co_await failed_start_task(app, in, end);
        co_await set_inactive(in, failed);
    }

    if (in.files_flush) co_await in.files_flush->join();
    // Awaited before `done` is sent, so whoever waits on the LaunchHandle finds the log closed and
    // the metric dealt with.
    co_await close_launch(in, first_run, time_at_start);
    (void)done.send(serde::Unit{});
}

}  // namespace tarnel::launch

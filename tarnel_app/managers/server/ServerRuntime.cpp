#include "tarnel_app/managers/server/ServerRuntime.hpp"

#include <algorithm>

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/ModloaderLaunch.hpp"
#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::server {
namespace {

constexpr std::string_view kRuntimeLog = "tarnel_app::managers::server";
namespace db = repos::db;
using Lease = java::RuntimesInUse::Lease;

void publish_runtime(const AppHandle& app) {
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
}

// A kill request to the process of `id`, when it has one (one already pending is enough).
rt::Task<Result<void>> kill_process_of(ServerManager& manager, ServerId id) {
    std::optional<rt::Mpsc<Unit>::Sender> kill;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it != servers->end() && it->second.handle) kill.emplace(it->second.handle->kill_tx);
    }
    if (kill) {
        auto sent = kill->try_send(Unit{});
        if (!sent.ok() && !sent.error().is<rt::ChannelFull>()) co_return Error::msg("Failed to send kill signal to server");
    }
    co_return ok();
}

constexpr auto kKilledProcessEndWait = std::chrono::seconds(5);

Error still_running_error(std::uint32_t pid) {
    return Error::msg("Server process " + std::to_string(pid) +
                      " of an earlier start still runs in this server's folder; stop or kill it first");
}

// The handle of `run`, when the entry still holds it.
const ServerHandle* handle_of_run(const ServerData& entry, RunId run) {
    if (entry.handle && entry.handle->run == run) return &*entry.handle;
    return nullptr;
}

// The game's own reading: the property `eula` is "true" in any letter case.
rt::Task<bool> eula_accepted(std::filesystem::path eula) {
    auto blocking_job1 = [eula] { return read_properties_text_blocking(eula); };
    auto text = co_await rt::spawn_blocking(std::move(blocking_job1));
    if (!text.ok()) co_return false;
    const auto properties = parse_properties(text->text);
    const auto it = properties.find("eula");
    if (it == properties.end() || it->second.size() != 4) co_return false;
    std::string value = it->second;
    for (auto& c : value) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    co_return value == "true";
}

std::chrono::milliseconds restart_delay(const ServerManager::RestartPolicy& policy, int restart) {
    auto delay = policy.first_delay;
    for (int i = 1; i < restart && delay < policy.max_delay; ++i) delay *= 2;
    return std::min(delay, policy.max_delay);
}

rt::Task<void> exit_watch(AppHandle app, ServerId id, RunId run, ExitLatch exit, Clock::time_point started_at,
                          std::shared_ptr<Lease> java_lease) {
    co_await exit.wait();
    java_lease.reset();
    ServerManager& manager = app->server_manager(app).manager;
    bool restart = false;
    std::optional<RunId> console_run;
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it == servers->end()) co_return;
        const auto* running = std::get_if<Running>(&it->second.state);
        if (!running || running->run != run) co_return;  // stopped, killed, deleted or started anew
        it->second.state = Stopped{};
        it->second.handle.reset();
        console_run = it->second.console_run;
        auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
        auto row = co_await query.exec();
        restart = row.ok() && *row && (*row)->auto_restart;
    }
    publish_runtime(app);
    if (!restart) {
        TLOG_WARN(kRuntimeLog, "Server {} exited unexpectedly", id.value);
        co_return;
    }
    const int restarts = manager.note_crash(id, Clock::now() - started_at);
    if (restarts > manager.restart_policy.max_restarts) {
        TLOG_ERROR(kRuntimeLog, "Server {} exited unexpectedly {} times in a row, not restarting it again", id.value, restarts);
        if (console_run)
            co_await append_console_line(manager, *console_run,
                                         "[Vexlar] Server crashed " + std::to_string(restarts) +
                                             " times in a row; automatic restart stopped");
        manager.clear_crashes(id);
        publish_runtime(app);
        co_return;
    }
    const auto delay = restart_delay(manager.restart_policy, restarts);
    TLOG_INFO(kRuntimeLog, "Server {} exited unexpectedly, auto-restarting", id.value);
    if (console_run)
        co_await append_console_line(manager, *console_run,
                                     "[Vexlar] Restarting in " + std::to_string(delay.count() / 1000) + "s (attempt " +
                                         std::to_string(restarts) + " of " +
                                         std::to_string(manager.restart_policy.max_restarts) + ")");
    // The service's stop meanwhile ends the wait, and the server stays stopped.
    auto restart_wait = app->jobs.begin("a server restart");
    auto pause = rt::sleep(delay);
    auto stopped = restart_wait.token().cancelled();
    auto racing = rt::race(std::move(pause), std::move(stopped));
    if ((co_await std::move(racing)).index() == 1) co_return;
    restart_wait.end();
    auto started = co_await start_server(app->server_manager(app), id, StartCause::AutoRestart);
    if (!started.ok()) TLOG_ERROR(kRuntimeLog, "Failed to auto-restart server {}: {}", id.value, started.error().display());
}

rt::Task<void> stop_sequence(AppHandle app, ServerId id, RunId run, ExitLatch exit) {
    ServerManager& manager = app->server_manager(app).manager;
    if (co_await exit.wait_for(manager.stop_times.graceful)) {
        TLOG_INFO(kRuntimeLog, "Server {} process exited gracefully", id.value);
    } else {
        TLOG_WARN(kRuntimeLog, "Server {} did not stop within {}s, force killing", id.value,
                  std::chrono::duration_cast<std::chrono::seconds>(manager.stop_times.graceful).count());
        std::optional<rt::Mpsc<Unit>::Sender> kill;
        {
            auto servers = co_await manager.servers.read();
            auto it = servers->find(id);
            if (it != servers->end())
                if (auto* handle = handle_of_run(it->second, run)) kill.emplace(handle->kill_tx);
        }
        if (kill) (void)kill->try_send(Unit{});  // full: a kill is already pending
        (void)co_await exit.wait_for(manager.stop_times.after_kill);
    }
    bool changed = false;
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        // No handle of this run: a kill, a new start or a deletion has taken the entry over.
        if (it != servers->end() && handle_of_run(it->second, run)) {
            it->second.state = Stopped{};
            it->second.handle.reset();
            changed = true;
        }
    }
    if (changed) publish_runtime(app);
    TLOG_INFO(kRuntimeLog, "Server {} stopped", id.value);
}

Error start_cancelled() { return Error::msg("The server's start was cancelled"); }

// What a start settled under the operation lock before it chooses its Java.
struct StartClaim {
    std::filesystem::path root;
    db::server::Data row;
    PendingStart pending;
};

// What a start needs of the entry of a stopped server.
struct StartableEntry {
    std::string shortpath;
    std::optional<ExitLatch> killed;
    Stopped before;
};

// The entry's part of a start's checks: only a stopped server starts.
rt::Task<Result<StartableEntry>> startable_entry(ServerManager& manager, ServerId id) {
    auto servers = co_await manager.servers.read();
    auto it = servers->find(id);
    if (it == servers->end()) co_return Error::msg("Server not found");
    switch (it->second.state.index()) {
        case 0: break;
        case 1: co_return Error::msg("Server is currently installing \u2014 wait for install to finish");
        case 2: co_return Error::msg("Server is already starting");
        case 3: co_return Error::msg("Server is already running");
        case 4: co_return Error::msg("Server is stopping \u2014 wait for it to fully stop before starting");
        default: co_return Error::msg("Server is being deleted");
    }
    co_return StartableEntry{it->second.shortpath, it->second.killed, std::get<Stopped>(it->second.state)};
}

// The folder's part: no process of an earlier start still runs in it (a
// second one would share its world), and the EULA is accepted.
rt::Task<Result<void>> check_folder_startable(ServerId id, std::filesystem::path root) {
    auto recorded_job = [root] { return domain::live_process_blocking(root); };
    if (auto recorded = co_await rt::spawn_blocking(std::move(recorded_job)))
        co_return still_running_error(recorded->stamp.pid);
    if (!co_await eula_accepted(root / "server" / "eula.txt")) co_return EulaNotAcceptedError(id);
    co_return ok();
}

// Starting, and the pending start that a kill, a stop or a deletion cancels.
rt::Task<Result<PendingStart>> mark_starting(ServerManagerRef self, ServerId id, Stopped before) {
    ServerManager& manager = self.manager;
    PendingStart pending{manager.next_run(), std::move(before), {}, {}};
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it == servers->end()) co_return Error::msg("Server not found");
        if (!std::holds_alternative<Stopped>(it->second.state)) co_return Error::msg("Server is already starting");
        it->second.state = Starting{};
        manager.begin_start(id, pending);
    }
    publish_runtime(self.app);
    co_return pending;
}

// The checks of a start, then the state Starting and its pending start. The
// caller holds the operation lock.
rt::Task<Result<StartClaim>> claim_start(ServerManagerRef self, ServerId id, StartCause cause) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto reading = startable_entry(manager, id);
    CO_TRY(auto entry, co_await std::move(reading));
    // A process killed just before ends within moments; a start right after
    // the kill waits for that rather than refusing it as still running.
    if (entry.killed) {
        auto ended = entry.killed->wait_for(kKilledProcessEndWait);
        (void)co_await std::move(ended);
    }
    if (cause == StartCause::User) manager.clear_crashes(id);
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found in database");
    const auto root = server_root(app, entry.shortpath);
    auto checking = check_folder_startable(id, root);
    CO_TRY_VOID(co_await std::move(checking));
    auto marking = mark_starting(self, id, std::move(entry.before));
    CO_TRY(auto pending, co_await std::move(marking));
    co_return StartClaim{root, std::move(*row), std::move(pending)};
}

// The visual task of a start's Java download, made at the download's first
// step (a start that finds its Java shows none), titled with the UI's key of
// a Java download.
class JavaDownloadTask {
public:
    explicit JavaDownloadTask(AppHandle app) : app_(std::move(app)) {}

    rt::Task<void> show(java::Step step) {
        using Kind = java::Step::Kind;
        using Key = domain::TranslationKey;
        if (step.kind == Kind::Idle) co_return;
        if (!task_) {
            task_.emplace(domain::Translation::of<Key::InstanceTaskLaunchDownloadJava>());
            download_.emplace(task_->subtask(domain::Translation::of<Key::InstanceTaskLaunchDownloadJava>()));
            extract_.emplace(task_->subtask(domain::Translation::of<Key::InstanceTaskLaunchExtractJava>()));
            task_->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
            auto registering = vtask::spawn_task(app_->visual_task_manager(app_), *task_);
            (void)co_await std::move(registering);
        }
        const auto low32 = [](std::uint64_t v) {
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
        };
        switch (step.kind) {
            case Kind::Idle: break;
            case Kind::Downloading:
                download_->update_progress(
                    vtask::DownloadProgress{low32(step.done), low32(step.total), step.done >= step.total});
                break;
            case Kind::Extracting:
                download_->update_progress(vtask::OpaqueProgress{true});
                extract_->update_progress(vtask::ItemProgress{low32(step.done), low32(step.total)});
                break;
            case Kind::Done:
                download_->update_progress(vtask::OpaqueProgress{true});
                extract_->update_progress(vtask::OpaqueProgress{true});
                break;
        }
    }

    // A Java found, or a start cancelled, completes the task; an error fails it.
    void end(const Result<std::string>& java, bool cancelled) {
        if (!task_) return;
        if (java.ok() || cancelled) std::move(*task_).complete();
        else std::move(*task_).fail(java.error());
    }

private:
    AppHandle app_;
    std::optional<vtask::VisualTask> task_;
    std::optional<vtask::Subtask> download_, extract_;
};

// The Java of a start, raced against its cancellation, with a visual task
// while a managed Java downloads for it.
rt::Task<Result<std::string>> choose_java(AppHandle app, db::server::Data row, rt::CancellationToken cancel) {
    auto view = std::make_shared<JavaDownloadTask>(app);
    auto show = [view](const java::Step& step) { return view->show(step); };
    rt::ChildProgress<java::Step> progress(java::Step::Idle, std::move(show), {}, "server java progress");
    auto choosing = java::find_java_for_server_version(app->java_manager(app), row.game_version, row.modloader_type,
                                                       progress.sink());
    auto racing = rt::race(std::move(choosing), cancel.cancelled());
    auto outcome = co_await std::move(racing);
    (void)co_await progress.finish();  // showing never fails
    const bool cancelled = outcome.index() == 1;
    Result<std::string> java = cancelled ? Result<std::string>(start_cancelled()) : std::move(std::get<0>(outcome));
    view->end(java, cancelled);
    co_return java;
}

// Once the Java is chosen, under the operation lock again: the console, the
// process, its record and the state Running.
rt::Task<Result<void>> launch(ServerManagerRef self, ServerId id, const StartClaim& claim, std::string java_path) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    const auto& root = claim.root;
    const RunId run = claim.pending.run;
    auto blocking_job2 = [app, java_path] {
        return app->java_manager(app)->runtimes_in_use().use(java_path);
    };
    auto lease = std::make_shared<Lease>(co_await rt::spawn_blocking(std::move(blocking_job2)));

    std::optional<RunId> previous_console;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it != servers->end()) previous_console = it->second.console_run;
    }
    auto console = co_await open_console(manager, run, previous_console);
    auto [lines_tx, lines_rx] = console_line_queue();
    rt::spawn(console_task(std::move(lines_rx), console), "server console");

    CO_TRY(auto config, co_await read_launch_config(root));
    LaunchParams params{java_path, root, claim.row.xmx, claim.row.xms, claim.row.extra_java_args, std::move(config)};
    CO_TRY(auto handle, start_local_server(params, run, std::move(lines_tx)));
    const std::uint32_t pid = handle.pid;
    const ExitLatch exit = handle.exit;
    const auto started_at = Clock::now();
    auto record_job = [root, pid, started_at, java_path] {
        return domain::record_process_blocking(root, pid, started_at, java_path);
    };
    if (auto recorded = co_await rt::spawn_blocking(std::move(record_job)); !recorded.ok())
        TLOG_WARN(kRuntimeLog, "Server {}: {}", id.value, recorded.error().display_chain());
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it != servers->end()) {
            it->second.state = Running{run, pid, started_at};
            it->second.handle = std::move(handle);
            it->second.console_run = run;
        }
    }
    auto stamp = app->db_client->server().update(db::server::id.equals(id.value), {db::server::last_started.set(started_at)});
    (void)co_await stamp.exec();
    (void)co_await system_info::get_process_metrics(app->system_info_manager(app), pid);
    publish_runtime(app);
    rt::spawn(exit_watch(app, id, run, exit, started_at, std::move(lease)), "server exit watch");
    TLOG_INFO(kRuntimeLog, "Server {} started with PID {}", id.value, pid);
    co_return ok();
}

}  // namespace

rt::Task<Result<void>> start_server(ServerManagerRef self, ServerId id, StartCause cause) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto op_lock = manager.get_op_lock(id);
    std::optional<StartClaim> claim;
    {
        auto op = co_await op_lock->lock();
        auto claiming = claim_start(self, id, cause);
        CO_TRY(claim, co_await std::move(claiming));
    }
    // Outside the operation lock: a kill, a stop or a deletion meanwhile cancels the start.
    auto choosing = choose_java(app, claim->row, claim->pending.cancel);
    auto java = co_await std::move(choosing);

    Result<void> started = ok();
    {
        auto op = co_await op_lock->lock();
        if (claim->pending.cancel.is_cancelled()) {
            started = start_cancelled();
        } else if (!java.ok()) {
            started = std::move(java).error();
        } else {
            auto launching = launch(self, id, *claim, std::move(*java));
            started = co_await std::move(launching);
        }
        // Unless a kill, a stop or a deletion has taken the start over, the
        // server leaves Starting: running, or stopped as it was.
        if (manager.take_start(id, claim->pending.run) && !started.ok()) {
            auto servers = co_await manager.servers.write();
            auto it = servers->find(id);
            if (it != servers->end() && std::holds_alternative<Starting>(it->second.state))
                it->second.state = claim->pending.before;
        }
    }
    claim->pending.done.set();
    if (!started.ok()) publish_runtime(app);
    co_return started;
}

rt::Task<bool> cancel_pending_start(ServerManagerRef self, ServerId id) {
    ServerManager& manager = self.manager;
    auto start = manager.take_start(id);
    if (!start) co_return false;
    start->cancel.cancel();
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it != servers->end() && std::holds_alternative<Starting>(it->second.state))
            it->second.state = start->before;
    }
    publish_runtime(self.app);
    TLOG_INFO(kRuntimeLog, "Server {}: its start was cancelled while it waited for its Java", id.value);
    co_return true;
}

rt::Task<Result<ExitLatch>> request_stop(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    std::optional<ServerHandle> handle;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it == servers->end()) co_return Error::msg("Server not found");
        if (!it->second.handle) co_return Error::msg("Server is not running");
        handle.emplace(*it->second.handle);
    }
    auto sent = co_await rt::with_timeout(stop_process(*handle), manager.stop_times.queue_wait);
    if (!sent.ok()) co_return Error::msg("Failed to send stop command to server");
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it != servers->end() && handle_of_run(it->second, handle->run)) it->second.state = Stopping{};
    }
    publish_runtime(app);
    rt::spawn(stop_sequence(app, id, handle->run, handle->exit), "server stop sequence");
    co_return handle->exit;
}

rt::Task<Result<void>> stop_server(ServerManagerRef self, ServerId id) {
    auto op_lock = self->get_op_lock(id);
    auto op = co_await op_lock->lock();
    if (co_await cancel_pending_start(self, id)) co_return ok();
    CO_TRY_VOID(co_await request_stop(self, id));
    co_return ok();
}

rt::Task<Result<void>> kill_server(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto op_lock = manager.get_op_lock(id);
    auto op = co_await op_lock->lock();

    // An install in progress is cancelled; its task ends it as a failed install.
    if (auto install = manager.install_of(id)) {
        install->cancel.cancel();
        co_await install->done.wait();
        co_return ok();
    }
    if (co_await cancel_pending_start(self, id)) co_return ok();
    CO_TRY_VOID(co_await kill_process_of(manager, id));
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it != servers->end()) {
            it->second.state = Stopped{};
            if (it->second.handle) it->second.killed = it->second.handle->exit;
            it->second.handle.reset();
        }
    }
    publish_runtime(app);
    co_return ok();
}

rt::Task<Result<void>> send_console_command(ServerManagerRef self, ServerId id, std::string command) {
    if (command.find_first_of("\r\n") != std::string::npos)
        co_return Error::msg("A console command cannot contain a line break");
    std::optional<ServerHandle> handle;
    {
        auto servers = co_await self->servers.read();
        auto it = servers->find(id);
        if (it == servers->end()) co_return Error::msg("Server not found");
        if (!it->second.handle) co_return Error::msg("Server is not running");
        handle.emplace(*it->second.handle);
    }
    auto sending = rt::with_timeout(send_command(*handle, std::move(command)), self->stop_times.queue_wait);
    auto sent = co_await std::move(sending);
    if (sent.ok()) co_return ok();
    if (sent.error().is<rt::TimeoutError>())
        co_return Error::msg("The server is not reading its console; the command was not sent");
    co_return std::move(sent).error();
}

rt::Task<void> adopt_recorded_processes(ServerManagerRef self) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    std::vector<std::pair<ServerId, std::filesystem::path>> roots;
    {
        auto servers = co_await manager.servers.read();
        for (const auto& [id, entry] : *servers)
            if (std::holds_alternative<Stopped>(entry.state)) roots.emplace_back(id, server_root(app, entry.shortpath));
    }
    auto find_job = [roots] {
        std::vector<std::pair<std::size_t, domain::ProcessRecord>> live;
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (auto record = domain::live_process_blocking(roots[i].second)) live.emplace_back(i, *record);
        return live;
    };
    const auto live = co_await rt::spawn_blocking(std::move(find_job));
    for (const auto& [index, record] : live) {
        const auto& [id, root] = roots[index];
        const RunId run = manager.next_run();
        auto adopted = adopt_local_server(record.stamp, root, run);
        if (!adopted.ok()) {
            TLOG_WARN(kRuntimeLog, "Server {}: {}", id.value, adopted.error().display_chain());
            continue;
        }
        const ExitLatch exit = adopted->exit;
        std::optional<RunId> previous;
        {
            auto servers = co_await manager.servers.write();
            auto it = servers->find(id);
            if (it == servers->end() || !std::holds_alternative<Stopped>(it->second.state)) continue;
            previous = it->second.console_run;
            it->second.state = Running{run, record.stamp.pid, record.started_at};
            it->second.handle = std::move(*adopted);
            it->second.console_run = run;
        }
        (void)co_await open_console(manager, run, previous);
        co_await append_console_line(manager, run,
                                     "[Vexlar] Server process " + std::to_string(record.stamp.pid) +
                                         " was started before the service restarted; its output and console are not "
                                         "available");
        TLOG_INFO(kRuntimeLog, "Server {} still runs with PID {} from an earlier start; taken over", id.value, record.stamp.pid);
        rt::spawn(exit_watch(app, id, run, exit, record.started_at, nullptr), "server exit watch");
    }
    if (!live.empty()) publish_runtime(app);
}

rt::Task<void> shutdown_servers(ServerManagerRef self) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    for (auto& install : manager.all_installs()) install.cancel.cancel();
    const auto starts = manager.all_starts();
    for (const auto& start : starts) start.cancel.cancel();
    manager.leases.cancel_all(ServerWork::AddonDownload);
    std::vector<ServerId> running;
    {
        auto servers = co_await manager.servers.read();
        for (const auto& [id, entry] : *servers)
            if (entry.handle) running.push_back(id);
    }
    std::vector<ExitLatch> ends;
    for (const ServerId id : running) {
        auto op_lock = manager.get_op_lock(id);
        auto op = co_await op_lock->lock();
        std::optional<ExitLatch> exit;
        bool was_running = false;
        {
            auto servers = co_await manager.servers.read();
            auto it = servers->find(id);
            if (it == servers->end() || !it->second.handle) continue;
            exit = it->second.handle->exit;
            was_running = std::holds_alternative<Running>(it->second.state);
        }
        if (was_running) {
            TLOG_INFO(kRuntimeLog, "Stopping server {} before the service ends", id.value);
            auto stopping = co_await request_stop(self, id);
            if (!stopping.ok()) {
                TLOG_WARN(kRuntimeLog, "Server {}: {}; killing it", id.value, stopping.error().display());
                (void)co_await kill_process_of(manager, id);
            }
        }
        ends.push_back(*exit);
    }
    for (auto& install : manager.all_installs()) ends.push_back(install.done);
    for (const auto& start : starts) ends.push_back(start.done);
    // The stop sequences kill what ignores "stop" after the graceful time.
    const auto bound = manager.stop_times.graceful + manager.stop_times.after_kill + std::chrono::seconds(2);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const auto left = [deadline] {
        const auto now = std::chrono::steady_clock::now();
        return now < deadline ? deadline - now : std::chrono::steady_clock::duration::zero();
    };
    for (const auto& end : ends) {
        if (!co_await end.wait_for(left()))
            TLOG_WARN(kRuntimeLog, "A server process or install did not end before the service stops");
    }
    auto downloads = rt::with_timeout(manager.leases.released_all(ServerWork::AddonDownload), left());
    if (!(co_await std::move(downloads)).ok())
        TLOG_WARN(kRuntimeLog, "A server process or install did not end before the service stops");
}

rt::Task<void> send_console_if_running(ServerManagerRef self, ServerId id, std::string command) {
    ServerManager& manager = self.manager;
    bool running = false;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        running = it != servers->end() && std::holds_alternative<Running>(it->second.state);
    }
    if (running) (void)co_await send_console_command(self, id, std::move(command));
}

}  // namespace tarnel::server

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/ModloaderLaunch.hpp"
#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/RunSteps.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/StartJava.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {
namespace {

namespace db = repos::db;
using JavaInUse = java::RuntimesInUse::Lease;

constexpr auto kKilledProcessEndWait = std::chrono::seconds(5);

// The game's own reading: the property `eula` is "true" in any letter case.
rt::Task<bool> eula_accepted(std::filesystem::path eula) {
    auto reading = [eula] { return read_properties_text_blocking(eula); };
    auto text = co_await rt::spawn_blocking(std::move(reading));
    if (!text.ok()) co_return false;
    const auto properties = parse_properties(text->text);
    const auto it = properties.find("eula");
    if (it == properties.end() || it->second.size() != 4) co_return false;
    std::string value = it->second;
    for (auto& c : value) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    co_return value == "true";
}

// What a start settled under the process lock before it chooses its Java.
struct StartClaim {
    std::filesystem::path root;
    db::server::Data row;
    PendingStart pending;
};

// What a start needs of the entry of a stopped server.
struct StartableEntry {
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
    co_return StartableEntry{it->second.killed, std::get<Stopped>(it->second.state)};
}

// The folder's part: no process of an earlier start still runs in it (a
// second one would share its world), and the EULA is accepted.
rt::Task<Result<void>> check_folder_startable(ServerId id, std::filesystem::path root) {
    auto recorded_job = [root] { return domain::live_process_blocking(root); };
    if (auto recorded = co_await rt::spawn_blocking(std::move(recorded_job)))
        co_return Error::msg("Server process " + std::to_string(recorded->stamp.pid) +
                             " of an earlier start still runs in this server's folder; stop or kill it first");
    if (!co_await eula_accepted(root / "server" / "eula.txt")) co_return EulaNotAcceptedError(id);
    co_return ok();
}

// Starting, and the pending start that a kill, a stop or a deletion cancels
// (the deletion through the start's lease, whose token `cancel` follows).
rt::Task<Result<PendingStart>> mark_starting(ServerManagerRef self, ServerId id, Stopped before,
                                             rt::CancellationToken cancel) {
    ServerManager& manager = self.manager;
    PendingStart pending{manager.next_run(), std::move(before), std::move(cancel), {}};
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

// The checks of a start, then the state Starting and its pending start, under
// the process lock; `root` is the folder the start's lease keeps in place.
rt::Task<Result<StartClaim>> claim_start(ServerManagerRef self, ServerId id, StartCause cause, std::filesystem::path root,
                                         rt::CancellationToken cancel) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto process_lock = manager.process_lock(id);
    auto locked = co_await process_lock->lock();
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
    auto checking = check_folder_startable(id, root);
    CO_TRY_VOID(co_await std::move(checking));
    auto marking = mark_starting(self, id, std::move(entry.before), std::move(cancel));
    CO_TRY(auto pending, co_await std::move(marking));
    co_return StartClaim{root, std::move(*row), std::move(pending)};
}

// The console of `run`, following the latest one's, and the queue of the process's lines into it.
rt::Task<ConsoleLineSender> open_run_console(ServerManager& manager, ServerId id, RunId run) {
    std::optional<RunId> previous_console;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it != servers->end()) previous_console = it->second.console_run;
    }
    auto console = co_await open_console(manager, run, previous_console);
    auto [lines_tx, lines_rx] = console_line_queue();
    rt::spawn(console_task(std::move(lines_rx), console), "server console");
    co_return std::move(lines_tx);
}

// The record in the folder that lets a later run of the service find the process.
rt::Task<void> record_process(ServerId id, std::filesystem::path root, std::uint32_t pid, Clock::time_point started_at,
                              std::string java_path) {
    auto record_job = [root, pid, started_at, java_path] {
        return domain::record_process_blocking(root, pid, started_at, java_path);
    };
    if (auto recorded = co_await rt::spawn_blocking(std::move(record_job)); !recorded.ok())
        TLOG_WARN(kRuntimeLog, "Server {}: {}", id.value, recorded.error().display_chain());
}

rt::Task<void> mark_running(ServerManager& manager, ServerId id, RunId run, ServerHandle handle, Clock::time_point started_at) {
    auto servers = co_await manager.servers.write();
    auto it = servers->find(id);
    if (it == servers->end()) co_return;
    it->second.state = Running{run, handle.pid, started_at};
    it->second.handle = std::move(handle);
    it->second.console_run = run;
}

// The row's last start, and the process's first metrics.
rt::Task<void> note_started(AppHandle app, ServerId id, std::uint32_t pid, Clock::time_point started_at) {
    auto stamp = app->db_client->server().update(db::server::id.equals(id.value), {db::server::last_started.set(started_at)});
    (void)co_await stamp.exec();
    (void)co_await system_info::get_process_metrics(app->system_info_manager(app), pid);
}

// Once the Java is chosen, under the process lock again: the console, the
// process, its record, the state Running and its exit watch.
rt::Task<Result<void>> launch(ServerManagerRef self, ServerId id, const StartClaim& claim, std::string java_path) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    const RunId run = claim.pending.run;
    auto in_use = [app, java_path] { return app->java_manager(app)->runtimes_in_use().use(java_path); };
    auto java = std::make_shared<JavaInUse>(co_await rt::spawn_blocking(std::move(in_use)));
    auto opening = open_run_console(manager, id, run);
    auto lines = co_await std::move(opening);
    CO_TRY(auto config, co_await read_launch_config(claim.root));
    LaunchParams params{java_path, claim.root, claim.row.xmx, claim.row.xms, claim.row.extra_java_args, std::move(config)};
    CO_TRY(auto handle, start_local_server(params, run, std::move(lines)));
    const std::uint32_t pid = handle.pid;
    const ExitLatch exit = handle.exit;
    const auto started_at = Clock::now();
    auto recording = record_process(id, claim.root, pid, started_at, java_path);
    co_await std::move(recording);
    auto marking = mark_running(manager, id, run, std::move(handle), started_at);
    co_await std::move(marking);
    auto noting = note_started(app, id, pid, started_at);
    co_await std::move(noting);
    publish_runtime(app);
    watch_exit(app, id, run, exit, started_at, std::move(java));
    TLOG_INFO(kRuntimeLog, "Server {} started with PID {}", id.value, pid);
    co_return ok();
}

// The launch unless the start was cancelled or found no Java; unless a kill,
// a stop or a deletion has taken the start over, the server leaves Starting:
// running, or stopped as it was.
rt::Task<Result<void>> launch_or_give_up(ServerManagerRef self, ServerId id, const StartClaim& claim,
                                         Result<std::string> java) {
    ServerManager& manager = self.manager;
    auto process_lock = manager.process_lock(id);
    auto locked = co_await process_lock->lock();
    Result<void> started = ok();
    if (claim.pending.cancel.is_cancelled()) {
        started = start_cancelled();
    } else if (!java.ok()) {
        started = std::move(java).error();
    } else {
        auto launching = launch(self, id, claim, std::move(*java));
        started = co_await std::move(launching);
    }
    if (manager.take_start(id, claim.pending.run) && !started.ok()) {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it != servers->end() && std::holds_alternative<Starting>(it->second.state))
            it->second.state = claim.pending.before;
    }
    co_return started;
}

}  // namespace

rt::Task<Result<void>> start_server(ServerManagerRef self, ServerId id, StartCause cause) {
    auto holding = hold_server(self, id, ServerWork::Start);
    CO_TRY(const auto held, co_await std::move(holding));
    auto claiming = claim_start(self, id, cause, held.folder.to_path(), held.lease.token().child_token());
    CO_TRY(auto claim, co_await std::move(claiming));
    // Outside the process lock: a kill, a stop or a deletion meanwhile cancels the start.
    auto choosing = choose_java(self.app, claim.row, claim.pending.cancel);
    auto java = co_await std::move(choosing);
    auto launching = launch_or_give_up(self, id, claim, std::move(java));
    auto started = co_await std::move(launching);
    claim.pending.done.set();
    if (!started.ok()) publish_runtime(self.app);
    co_return started;
}

}  // namespace tarnel::server

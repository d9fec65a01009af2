/*
 * Waits for a server's process to end and decides what follows. The exit is first settled against
 * the entry: only a run the entry still shows as running counts as unexpected, so a stop or a
 * newer start silences the watch. An unexpected exit is published, and with auto-restart on it is
 * counted, followed by a growing pause and a new start. Too many crashes in a row, or the service
 * stopping during the pause, end the chain with the server left stopped.
 */
#include <algorithm>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/RunSteps.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::server {
namespace {

namespace db = repos::db;

// How a run ended, as far as its exit watch goes on.
struct UnexpectedExit {
    // False as well when the row could not be read or is gone, so such a server is not restarted.
    bool auto_restart = false;
    std::optional<RunId> console_run;
};

// The entry back to stopped, when it still shows `run` (none when a stop, a
// kill, a deletion or a new start has taken it over).
rt::Task<std::optional<UnexpectedExit>> settle_exit(AppHandle app, ServerId id, RunId run) {
    ServerManager& manager = app->server_manager(app).manager;
    auto servers = co_await manager.servers.write();
    auto it = servers->find(id);
    if (it == servers->end()) co_return std::nullopt;
    const auto* running = std::get_if<Running>(&it->second.state);
    // The run id tells this run from a later one of the same server. If run 7 ended but the entry
    // already shows run 8, the watch of run 7 must not mark run 8 as stopped.
    if (!running || running->run != run) co_return std::nullopt;
    it->second.state = Stopped{};
    it->second.handle.reset();
    // The console run stays in the entry and is copied here, so that the restart messages reach
    // the console of the run that crashed.
    UnexpectedExit ended{false, it->second.console_run};
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    auto row = co_await query.exec();
    ended.auto_restart = row.ok() && *row && (*row)->auto_restart;
    co_return ended;
}

// Doubles the pause with each restart up to the maximum. With a first pause of 5 s and a maximum
// of 60 s, restarts 1 to 5 wait 5, 10, 20, 40 and 60 s: the fifth reaches 80 and is cut to 60.
// Doubling ends once the maximum is reached, so a long streak cannot overflow the value.
std::chrono::milliseconds restart_delay(const RestartPolicy& policy, int restart) {
    auto delay = policy.first_delay;
    for (int i = 1; i < restart && delay < policy.max_delay; ++i) delay *= 2;
    return std::min(delay, policy.max_delay);
}

// The crash counted: the pause before the next restart, said on the console,
// or none once the streak has passed the bound (said too).
rt::Task<std::optional<std::chrono::milliseconds>> plan_restart(AppHandle app, ServerId id, Clock::time_point started_at,
                                                                std::optional<RunId> console_run) {
    ServerManager& manager = app->server_manager(app).manager;
    const RestartPolicy& policy = manager.restart_policy;
    const int restarts = manager.note_crash(id, Clock::now() - started_at);
    // The bound itself still restarts: with max_restarts at 3, crashes 1 to 3 get a pause and the
    // fourth gives up.
    if (restarts > policy.max_restarts) {
        TLOG_ERROR(kRuntimeLog, "Server {} exited unexpectedly {} times in a row, not restarting it again", id.value, restarts);
        if (console_run)
            co_await append_console_line(manager, *console_run,
                                         "[Vexlar] Server crashed " + std::to_string(restarts) +
                                             " times in a row; automatic restart stopped");
        manager.clear_crashes(id);
        publish_runtime(app);
        co_return std::nullopt;
    }
    const auto delay = restart_delay(policy, restarts);
    TLOG_INFO(kRuntimeLog, "Server {} exited unexpectedly, auto-restarting", id.value);
    if (console_run)
        co_await append_console_line(manager, *console_run,
                                     "[Vexlar] Restarting in " + std::to_string(delay.count() / 1000) + "s (attempt " +
                                         std::to_string(restarts) + " of " + std::to_string(policy.max_restarts) + ")");
    co_return delay;
}

// The pause as a job: the service's stop meanwhile ends it, and the server stays stopped.
rt::Task<bool> pause_before_restart(AppHandle app, std::chrono::milliseconds delay) {
    // Held until this function returns, so the pause counts as a running job and its token can end
    // it early.
    auto restart_wait = app->jobs().begin("a server restart");
    auto pause = rt::sleep(delay);
    auto stopped = restart_wait.token().cancelled();
    auto racing = rt::race(std::move(pause), std::move(stopped));
    // Index 0 is the sleep, passed first to the race; index 1 means the token was cancelled.
    co_return (co_await std::move(racing)).index() == 0;
}

rt::Task<void> exit_watch(AppHandle app, ServerId id, RunId run, ExitLatch exit, Clock::time_point started_at,
                          std::shared_ptr<java::RuntimesInUse::Lease> java) {
    co_await exit.wait();
    // Released before the pause and the restart, so an ended process does not keep its Java
    // runtime marked as in use. The pointer may be null, which makes this do nothing.
    java.reset();
    auto settling = settle_exit(app, id, run);
    const std::optional<UnexpectedExit> ended = co_await std::move(settling);
    // None means something else has changed the entry, so nothing is published or restarted from
    // here.
    if (!ended) co_return;
    publish_runtime(app);
    if (!ended->auto_restart) {
        TLOG_WARN(kRuntimeLog, "Server {} exited unexpectedly", id.value);
        co_return;
    }
    auto planning = plan_restart(app, id, started_at, ended->console_run);
    const std::optional<std::chrono::milliseconds> delay = co_await std::move(planning);
    if (!delay) co_return;
    auto pausing = pause_before_restart(app, *delay);
    if (!co_await std::move(pausing)) co_return;
    auto starting = start_server(app->server_manager(app), id, StartCause::AutoRestart);
    auto started = co_await std::move(starting);
    if (!started.ok()) TLOG_ERROR(kRuntimeLog, "Failed to auto-restart server {}: {}", id.value, started.error().display());
}

}  // namespace

void watch_exit(AppHandle app, ServerId id, RunId run, ExitLatch exit, Clock::time_point started_at,
                std::shared_ptr<java::RuntimesInUse::Lease> java) {
    // Returns at once; the watch runs on its own and owns its arguments, so the caller's may go
    // out of scope.
    rt::spawn(exit_watch(std::move(app), id, run, std::move(exit), started_at, std::move(java)), "server exit watch");
}

}  // namespace tarnel::server

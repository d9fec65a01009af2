/*
 * Carries servers through stop, kill, console input and the service's shutdown. Operations look a
 * server up in the manager's shared map under its lock, copy out the handle, sender or latch they
 * need, and let the lock go before they wait on the process. As the entry can change meanwhile,
 * later steps find it again and, where it matters, compare the run number. Stop, kill and shutdown
 * take the server's process lock first and the map's lock inside it; the stop sequence runs
 * detached, without the process lock, and relies on the run number.
 */
#include "tarnel_app/managers/server/ServerRuntime.hpp"

#include <vector>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/RunSteps.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::server {

void publish_runtime(const AppHandle& app) {
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
}

// Having no process counts as success. So does a full queue, because its one slot already holds a
// kill; a closed queue means that the exit waiter is through, and is reported as a failure.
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

// The pointer leads into the map entry, so it is valid only while the caller holds the servers
// lock. A stop sequence of run 3 that finds run 4 in the entry gets null and leaves it alone.
const ServerHandle* handle_of_run(const ServerData& entry, RunId run) {
    if (entry.handle && entry.handle->run == run) return &*entry.handle;
    return nullptr;
}

namespace {

// A kill of the process of `run`, when the entry still holds it, and its time.
rt::Task<void> kill_after_grace(ServerManager& manager, ServerId id, RunId run, ExitLatch exit) {
    TLOG_WARN(kRuntimeLog, "Server {} did not stop within {}s, force killing", id.value,
              std::chrono::duration_cast<std::chrono::seconds>(manager.stop_times.graceful).count());
    // kill_process_of would hit whatever run the entry holds now; this lookup yields a sender only
    // for the run whose grace has passed.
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

// Stopped, unless a kill, a new start or a deletion has taken the entry over
// (it no longer holds the handle of `run`). True when it changed.
rt::Task<bool> settle_stopped(ServerManager& manager, ServerId id, RunId run) {
    // The check and the change share one write lock, so no newer run can slip in between and have
    // its handle reset.
    auto servers = co_await manager.servers.write();
    auto it = servers->find(id);
    if (it == servers->end() || !handle_of_run(it->second, run)) co_return false;
    it->second.state = Stopped{};
    it->second.handle.reset();
    co_return true;
}

}  // namespace

// Takes its arguments by value, as it runs on after request_stop has returned. The entry is
// settled even if the process has not ended within after_kill, so the server does not stay
// Stopping for ever.
rt::Task<void> stop_sequence(AppHandle app, ServerId id, RunId run, ExitLatch exit) {
    ServerManager& manager = app->server_manager(app).manager;
    if (co_await exit.wait_for(manager.stop_times.graceful)) {
        TLOG_INFO(kRuntimeLog, "Server {} process exited gracefully", id.value);
    } else {
        auto killing = kill_after_grace(manager, id, run, exit);
        co_await std::move(killing);
    }
    auto settling = settle_stopped(manager, id, run);
    if (co_await std::move(settling)) publish_runtime(app);
    TLOG_INFO(kRuntimeLog, "Server {} stopped", id.value);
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
        // A copy, because the send below can wait up to queue_wait for room in the command queue,
        // and the map must not stay locked for that long.
        handle.emplace(*it->second.handle);
    }
    auto sent = co_await rt::with_timeout(stop_process(*handle), manager.stop_times.queue_wait);
    if (!sent.ok()) co_return Error::msg("Failed to send stop command to server");
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        // After the wait the entry may hold another run, or none; the comparison keeps Stopping
        // off a run that was not asked to stop.
        if (it != servers->end() && handle_of_run(it->second, handle->run)) it->second.state = Stopping{};
    }
    publish_runtime(app);
    rt::spawn(stop_sequence(app, id, handle->run, handle->exit), "server stop sequence");
    co_return handle->exit;
}

rt::Task<Result<void>> stop_server(ServerManagerRef self, ServerId id) {
    // The lock covers the request, not the stop itself: it is released on return, while the stop
    // sequence goes on.
    auto process_lock = self->process_lock(id);
    auto locked = co_await process_lock->lock();
    // Checked first because a start that still waits for its Java has no process, and request_stop
    // would answer that the server is not running.
    if (co_await cancel_pending_start(self, id)) co_return ok();
    CO_TRY_VOID(co_await request_stop(self, id));
    co_return ok();
}

rt::Task<Result<void>> kill_server(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto process_lock = manager.process_lock(id);
    auto locked = co_await process_lock->lock();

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
            // The kill has merely been queued, so the process may still be ending though the state
            // says Stopped. Its latch is saved before reset() drops the handle, or that end could
            // no longer be followed from the entry.
            if (it->second.handle) it->second.killed = it->second.handle->exit;
            it->second.handle.reset();
        }
    }
    publish_runtime(app);
    co_return ok();
}

rt::Task<Result<void>> send_console_command(ServerManagerRef self, ServerId id, std::string command) {
    // The stdin writer passes text on as it is, so "say hi\nstop" would reach the server as two
    // commands.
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
    // A timeout arises when the writer is held up by a pipe the server does not empty and the 64
    // places behind it have filled up. Other errors are passed on as send_command worded them.
    if (sent.error().is<rt::TimeoutError>())
        co_return Error::msg("The server is not reading its console; the command was not sent");
    co_return std::move(sent).error();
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

namespace {

// Installs, starts waiting for their Java and content downloads are told to end.
std::vector<PendingStart> cancel_work(ServerManager& manager) {
    for (auto& install : manager.all_installs()) install.cancel.cancel();
    // Kept so that shutdown_servers can await the `done` latch of the very starts cancelled here.
    auto starts = manager.all_starts();
    for (const auto& start : starts) start.cancel.cancel();
    manager.cancel_all(ServerWork::AddonDownload);
    return starts;
}

// "stop" to the running server `id` (an adopted one a termination signal), a
// kill when that fails; the end of its process, none without one.
rt::Task<std::optional<ExitLatch>> stop_for_shutdown(ServerManagerRef self, ServerId id) {
    ServerManager& manager = self.manager;
    auto process_lock = manager.process_lock(id);
    auto locked = co_await process_lock->lock();
    std::optional<ExitLatch> exit;
    bool was_running = false;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it == servers->end() || !it->second.handle) co_return std::nullopt;
        // Taken before the stop, and returned for a server that is not Running too: one already
        // Stopping gets no second "stop" but is still awaited.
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
    co_return exit;
}

rt::Task<std::vector<ServerId>> servers_with_process(ServerManager& manager) {
    std::vector<ServerId> running;
    auto servers = co_await manager.servers.read();
    for (const auto& [id, entry] : *servers)
        if (entry.handle) running.push_back(id);
    co_return running;
}

// Every end in `ends`, then the downloads', within the stop times (the stop
// sequences kill what ignores "stop" after the graceful time).
rt::Task<void> await_ends(ServerManager& manager, std::vector<ExitLatch> ends) {
    // The two extra seconds leave the stop sequences room to finish. With graceful at 30 s and
    // after_kill at 5 s the bound is 37 s, and one deadline serves all the waits: if the first
    // takes 30 s, the others have 7 s together.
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
    auto downloads = rt::with_timeout(manager.released_all(ServerWork::AddonDownload), left());
    if (!(co_await std::move(downloads)).ok())
        TLOG_WARN(kRuntimeLog, "A server process or install did not end before the service stops");
}

}  // namespace

// Stops are requested one after another, but a request only starts its stop sequence, so the
// graceful times run side by side and the long wait comes once, at the end. The latches are
// gathered first for that reason.
rt::Task<void> shutdown_servers(ServerManagerRef self) {
    ServerManager& manager = self.manager;
    const auto starts = cancel_work(manager);
    auto listing = servers_with_process(manager);
    const auto running = co_await std::move(listing);
    std::vector<ExitLatch> ends;
    for (const ServerId id : running) {
        auto stopping = stop_for_shutdown(self, id);
        if (auto exit = co_await std::move(stopping)) ends.push_back(*exit);
    }
    for (auto& install : manager.all_installs()) ends.push_back(install.done);
    for (const auto& start : starts) ends.push_back(start.done);
    auto waiting = await_ends(manager, std::move(ends));
    co_await std::move(waiting);
}

}  // namespace tarnel::server

/*
 * Takes over server processes that outlived the service. The folders of the stopped servers are
 * gathered, searched for a record of a live process, and each server found is set back to running
 * with a handle, a console and an exit watch. The search runs without the lock on the server
 * entries, so an entry can change meanwhile; it is checked again under the write lock before it is
 * altered. The search reports positions in the list of folders, so that list has to stay unchanged
 * until the last adoption.
 */
#include <utility>
#include <vector>

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/RunSteps.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::server {
namespace {

using StoppedRoot = std::pair<ServerId, std::filesystem::path>;

// The folders of the stopped servers.
rt::Task<std::vector<StoppedRoot>> stopped_roots(ServerManagerRef self) {
    std::vector<StoppedRoot> roots;
    // Ids and paths are copied out here, so the read lock ends with this function and is not held
    // through the file search.
    auto servers = co_await self->servers.read();
    for (const auto& [id, entry] : *servers)
        if (std::holds_alternative<Stopped>(entry.state))
            roots.emplace_back(id, server_root(self.app, entry.folder_name).to_path());
    co_return roots;
}

// The records among `roots` that name a live process, by their index.
rt::Task<std::vector<std::pair<std::size_t, domain::ProcessRecord>>> live_records(std::vector<StoppedRoot> roots) {
    auto find_job = [roots = std::move(roots)] {
        std::vector<std::pair<std::size_t, domain::ProcessRecord>> live;
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (auto record = domain::live_process_blocking(roots[i].second)) live.emplace_back(i, *record);
        return live;
    };
    co_return co_await rt::spawn_blocking(std::move(find_job));
}

// The server running again with the process of `record`, a console that says
// so and an exit watch; nothing when the entry is no longer stopped.
rt::Task<void> adopt(ServerManagerRef self, ServerId id, std::filesystem::path root, domain::ProcessRecord record) {
    ServerManager& manager = self.manager;
    const RunId run = manager.next_run();
    // Made before the write lock is taken; on failure the entry has not been touched and the
    // server stays listed as stopped.
    auto adopted = adopt_local_server(record.stamp, root, run);
    if (!adopted.ok()) {
        TLOG_WARN(kRuntimeLog, "Server {}: {}", id.value, adopted.error().display_chain());
        co_return;
    }
    // Copied out now, because the handle is moved into the entry below while the exit watch still
    // needs the latch.
    const ExitLatch exit = adopted->exit;
    std::optional<RunId> previous;
    {
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it == servers->end() || !std::holds_alternative<Stopped>(it->second.state)) co_return;
        previous = it->second.console_run;
        // State, handle and console run change under one write lock, so no reader sees a running
        // server without its handle.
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
    // The recorded start time is passed on, so uptime counts from the real start: started at
    // 10:00, taken over at 12:00 and ended at 12:05 is 2 h 5 min. No Java lease comes with a
    // process taken over, hence the null.
    watch_exit(self.app, id, run, exit, record.started_at, nullptr);
}

}  // namespace

rt::Task<void> adopt_recorded_processes(ServerManagerRef self) {
    auto listing = stopped_roots(self);
    const auto roots = co_await std::move(listing);
    auto finding = live_records(roots);
    const auto live = co_await std::move(finding);
    for (const auto& [index, record] : live) {
        auto adopting = adopt(self, roots[index].first, roots[index].second, record);
        co_await std::move(adopting);
    }
    // Published once after the loop rather than once per server.
    if (!live.empty()) publish_runtime(self.app);
}

}  // namespace tarnel::server

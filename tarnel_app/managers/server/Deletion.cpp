#include "tarnel_app/managers/server/Deletion.hpp"

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {
namespace {
namespace db = repos::db;
namespace fs = std::filesystem;
constexpr std::string_view kDeletionLog = "tarnel_app::managers::server";
}  // namespace

rt::Task<Result<void>> delete_server(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    const ServerManagerRef me{manager, app};
    auto op_lock = manager.get_op_lock(id);
    auto op = co_await op_lock->lock();

    // Nothing may write into the folder once it is removed: an install is
    // cancelled and a process stopped (killed past the stop times), each
    // awaited; a start waiting for its Java is cancelled (it writes nothing
    // before it has the operation lock again).
    if (auto install = manager.install_of(id)) {
        install->cancel.cancel();
        co_await install->done.wait();
    }
    (void)co_await cancel_pending_start(me, id);
    std::optional<ExitLatch> exit;
    bool running = false;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it != servers->end() && it->second.handle) {
            exit = it->second.handle->exit;
            running = std::holds_alternative<Running>(it->second.state);
        }
    }
    if (running) {
        CO_TRY(auto stopping, co_await request_stop(me, id));
        exit = stopping;
    }
    if (exit) {
        const auto bound = manager.stop_times.graceful + manager.stop_times.after_kill + std::chrono::seconds(5);
        if (!co_await exit->wait_for(bound)) {
            TLOG_WARN(kDeletionLog, "Server {} process still runs; not deleting it", id.value);
            co_return Error::msg("The server's process still runs; it was not deleted");
        }
    }
    // A process that an earlier run of the service left, whatever the entry says.
    std::optional<std::string> folder;
    {
        auto servers = co_await manager.servers.read();
        if (auto it = servers->find(id); it != servers->end()) folder = it->second.shortpath;
    }
    if (folder) {
        auto recorded_job = [root = server_root(app, *folder)] { return domain::live_process_blocking(root); };
        if (auto recorded = co_await rt::spawn_blocking(std::move(recorded_job)))
            co_return Error::msg("Server process " + std::to_string(recorded->stamp.pid) +
                                 " still runs in this server's folder; it was not deleted");
    }

    // Deleting, under the files lock: an edit of the server's files in
    // progress ends first, and any that comes later is refused; the folder
    // jobs (content downloads) are cancelled and awaited.
    auto files_lock = manager.get_files_lock(id);
    auto files = co_await files_lock->lock();
    // What a failed deletion shows again: a stopped server as it was (with its failed task).
    ServerState before = Stopped{};
    {
        auto servers = co_await manager.servers.write();
        // The process has ended: dropping its handle keeps its stop sequence from
        // setting the entry back to stopped.
        if (auto it = servers->find(id); it != servers->end()) {
            if (std::holds_alternative<Stopped>(it->second.state)) before = it->second.state;
            it->second.state = Deleting{};
            it->second.handle.reset();
        }
    }
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
    for (const auto& job : manager.folder_jobs_of(id)) {
        job.cancel.cancel();
        co_await job.done.wait();
    }

    // The folder and the row, or neither (domain/Rollback.hpp): the folder is
    // marked before its row goes (domain/PendingFolder.hpp), and removed once
    // the row is gone; a removal cut short leaves it marked for the next start.
    const std::optional<fs::path> marked = folder ? std::optional(server_root(app, *folder)) : std::nullopt;
    domain::Rollback rollback;
    auto marking = [&rollback, marked]() -> Result<void> {
        if (!marked) return ok();
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(*marked, ec))) return ok();
        auto removable = domain::check_removable(*marked);
        if (!removable.ok()) return std::move(removable).error().context("Failed to delete server directory");
        TRY(domain::mark_row_pending(rollback, *marked));
        rollback.on_commit("removing the server folder " + marked->string(),
                           [root = *marked] { return domain::remove_pending_folder(root); });
        return ok();
    };
    Result<void> removed_row = co_await rt::spawn_blocking(std::move(marking));
    if (removed_row.ok()) {
        auto removing = app->db_client->server().delete_(db::server::id.equals(id.value));
        auto deleted = co_await removing.exec();
        if (!deleted.ok()) removed_row = std::move(deleted).error();
    }
    auto settling = rollback.settle(std::move(removed_row));
    if (auto settled = co_await std::move(settling); !settled.ok()) {
        // Nothing is gone: the server stays, stopped, its folder unmarked.
        {
            auto servers = co_await manager.servers.write();
            if (auto it = servers->find(id); it != servers->end()) it->second.state = std::move(before);
        }
        app->invalidate(keys::kGetAllServers);
        app->invalidate(keys::kGetServerDetails);
        co_return std::move(settled).error();
    }
    {
        auto servers = co_await manager.servers.write();
        servers->erase(id);
    }
    manager.forget_op_lock(id);
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetGroups);
    co_return ok();
}

}  // namespace tarnel::server

#include "tarnel_app/managers/server/Deletion.hpp"

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {
namespace {
namespace db = repos::db;
namespace fs = std::filesystem;
constexpr std::string_view kDeletionLog = "tarnel_app::managers::server";

// Nothing may write into the folder once it is removed: the deletion's lease
// has cancelled an install and a start and waited for their leases; the
// install's task is awaited to its end, and a process stopped (killed past the
// stop times) and awaited. The caller holds the change and the process lock.
rt::Task<Result<void>> end_running_work(ServerManagerRef self, ServerId id) {
    ServerManager& manager = self.manager;
    if (auto install = manager.install_of(id)) co_await install->done.wait();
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
        CO_TRY(auto stopping, co_await request_stop(self, id));
        exit = stopping;
    }
    if (exit) {
        const auto bound = manager.stop_times.graceful + manager.stop_times.after_kill + std::chrono::seconds(5);
        if (!co_await exit->wait_for(bound)) {
            TLOG_WARN(kDeletionLog, "Server {} process still runs; not deleting it", id.value);
            co_return Error::msg("The server's process still runs; it was not deleted");
        }
    }
    co_return ok();
}

// The folder is a link (a server moved elsewhere by the user): the link goes, never what it leads to.
bool is_link(const fs::path& folder) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(folder, ec));
}

// Removes the link `link` itself.
Result<void> remove_link(const fs::path& link) {
    auto removed = rt_path::remove_entry(link);
    if (!removed.ok()) return std::move(removed).error().context("Failed to remove the server folder link " + link.string());
    return ok();
}

// A process that an earlier run of the service left, whatever the entry says;
// a link is not looked through.
rt::Task<Result<void>> refuse_left_process(std::optional<fs::path> folder) {
    if (!folder) co_return ok();
    auto recorded_job = [root = *folder]() -> std::optional<domain::ProcessRecord> {
        if (is_link(root)) return std::nullopt;
        return domain::live_process_blocking(root);
    };
    if (auto recorded = co_await rt::spawn_blocking(std::move(recorded_job)))
        co_return Error::msg("Server process " + std::to_string(recorded->stamp.pid) +
                             " still runs in this server's folder; it was not deleted");
    co_return ok();
}

void invalidate_servers(const AppHandle& app) {
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
}

// Deleting; yields what a failed deletion shows again: a stopped server as it
// was (with its failed task). The process has ended: dropping its handle keeps
// its stop sequence from setting the entry back to stopped.
rt::Task<ServerState> mark_deleting(ServerManagerRef self, ServerId id) {
    ServerState before = Stopped{};
    {
        auto servers = co_await self->servers.write();
        if (auto it = servers->find(id); it != servers->end()) {
            if (std::holds_alternative<Stopped>(it->second.state)) before = it->second.state;
            it->second.state = Deleting{};
            it->second.handle.reset();
        }
    }
    invalidate_servers(self.app);
    co_return before;
}

// The folder and the row, or neither (domain/Rollback.hpp): the folder is
// marked before its row goes (domain/PendingFolder.hpp), and removed once
// the row is gone; a removal cut short leaves it marked for the next start.
// A folder that is a link loses the link once the row is gone.
rt::Task<Result<void>> remove_folder_and_row(AppHandle app, ServerId id, std::optional<fs::path> folder) {
    domain::Rollback rollback;
    auto marking = [&rollback, folder]() -> Result<void> {
        if (!folder) return ok();
        if (is_link(*folder)) {
            rollback.on_commit("removing the server folder link " + folder->string(),
                               [link = *folder] { return remove_link(link); });
            return ok();
        }
        std::error_code ec;
        if (const auto s = fs::symlink_status(*folder, ec); !fs::is_directory(s) && !fs::is_symlink(s)) return ok();
        auto removable = domain::check_removable(*folder);
        if (!removable.ok()) return std::move(removable).error().context("Failed to delete server directory");
        TRY(domain::mark_row_pending(rollback, *folder));
        rollback.on_commit("removing the server folder " + folder->string(),
                           [root = *folder] { return domain::remove_pending_folder(root); });
        return ok();
    };
    Result<void> removed_row = co_await rt::spawn_blocking(std::move(marking));
    if (removed_row.ok()) {
        auto removing = app->db_client->server().delete_(db::server::id.equals(id.value));
        auto deleted = co_await removing.exec();
        if (!deleted.ok()) removed_row = std::move(deleted).error();
    }
    auto settling = rollback.settle(std::move(removed_row));
    co_return co_await std::move(settling);
}

// Nothing is gone: the server stays, stopped, its folder unmarked.
rt::Task<void> restore_state(ServerManagerRef self, ServerId id, ServerState before) {
    {
        auto servers = co_await self->servers.write();
        if (auto it = servers->find(id); it != servers->end()) it->second.state = std::move(before);
    }
    invalidate_servers(self.app);
}

rt::Task<void> forget_server(ServerManagerRef self, ServerId id) {
    {
        auto servers = co_await self->servers.write();
        servers->erase(id);
    }
    self->forget_process_lock(id);
    self.app->invalidate(keys::kGetAllServers);
    self.app->invalidate(keys::kGetGroups);
}

}  // namespace

rt::Task<Result<void>> delete_server(ServerManagerRef self, ServerId id) {
    const ServerManagerRef me{self.manager, self.app};
    // The deletion's lease (ServerLeases.hpp): an edit of the server's files in
    // progress ends first, and any lease asked later is refused; an install, a
    // start and content downloads are cancelled and awaited.
    auto changing = change_server(me, id, ServerChange::Deletion);
    CO_TRY(const auto deletion, co_await std::move(changing));
    // None without an entry (a row left out at load): only the row goes.
    std::optional<fs::path> folder;
    if (deletion.folder) folder = deletion.folder->to_path();
    auto process_lock = me->process_lock(id);
    auto locked = co_await process_lock->lock();
    auto ending = end_running_work(me, id);
    CO_TRY_VOID(co_await std::move(ending));
    auto checking = refuse_left_process(folder);
    CO_TRY_VOID(co_await std::move(checking));
    auto marking = mark_deleting(me, id);
    ServerState before = co_await std::move(marking);
    auto removing = remove_folder_and_row(me.app, id, folder);
    if (auto removed = co_await std::move(removing); !removed.ok()) {
        auto restoring = restore_state(me, id, std::move(before));
        co_await std::move(restoring);
        co_return std::move(removed).error();
    }
    auto forgetting = forget_server(me, id);
    co_await std::move(forgetting);
    co_return ok();
}

}  // namespace tarnel::server

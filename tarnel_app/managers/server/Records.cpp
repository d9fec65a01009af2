/*
 * Serves the stored side of a server: reads join its database row with the run state kept in
 * memory, and writes go to the row or to its folder. A server without a runtime entry counts as
 * stopped. Changes to a row are checked first, then written, then announced by invalidating the
 * listing and the details. Work on the folder first looks up the row, then holds a folder lease
 * until it has finished, and touches the disk on a blocking thread.
 */
#include "tarnel_app/managers/server/Records.hpp"

#include "platform/Browser.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::server {
namespace {
namespace db = repos::db;
namespace fs = std::filesystem;
}  // namespace

// The rows are read before the lock on the runtime entries is taken, so no database call runs
// under it. The order of the groups and of their servers carries over into one flat list.
rt::Task<Result<std::vector<ListedServer>>> list_servers(ServerManagerRef self) {
    ServerManager& manager = self.manager;
    CO_TRY(auto groups, co_await list_groups(self));
    std::vector<ListedServer> out;
    auto servers = co_await manager.servers.read();
    for (auto& group : groups)
        for (auto& entry : group.servers) {
            // The state is copied, since the entry stays in use by the manager; the listed row
            // belongs to this call and can be moved.
            auto it = servers->find(entry.id);
            ServerState state = it == servers->end() ? ServerState(Stopped{}) : it->second.state;
            out.push_back(ListedServer{std::move(entry), std::move(state)});
        }
    co_return out;
}

// Row and state are read one after the other, not as one snapshot: a server that starts between
// the two reads shows its new state beside the older row.
rt::Task<Result<ServerDetails>> server_details(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found");
    ServerState state = Stopped{};
    {
        auto servers = co_await manager.servers.read();
        if (auto it = servers->find(id); it != servers->end()) state = it->second.state;
    }
    // The platform column decides whether there is modpack information at all; a missing project
    // or file id beside it becomes an empty string.
    std::optional<ServerModpackInfo> modpack;
    if (row->modpack_platform)
        modpack = ServerModpackInfo{*row->modpack_platform, row->modpack_project_id.value_or(""), row->modpack_file_id.value_or("")};
    co_return ServerDetails{row->id, row->name, row->favorite,
                            server_type_from_db_fields(row->server_type, row->modloader_type).value_or(ServerType::Vanilla),
                            row->game_version, row->port, row->motd, row->max_players, row->online_mode, row->xmx, row->xms,
                            row->extra_java_args, row->auto_restart, row->date_created, row->last_started, std::move(state),
                            row->icon_revision, row->modloader_type, row->modloader_version, std::move(modpack)};
}

// Looks only at the fields that are given and never at the database. The first refused field, in
// the order name, xmx, xms, Java arguments, gives the error. How xms and xmx relate is left to
// check_memory_pair, which needs the stored values.
Result<void> check_server_update(const ServerUpdate& update) {
    if (update.name) TRY(rt_path::check_ui_name(*update.name, "server", "name"));
    if (update.xmx && *update.xmx <= 0) return Error::msg("xmx must be a positive number of MiB");
    if (update.xms && *update.xms <= 0) return Error::msg("xms must be a positive number of MiB");
    if (update.extra_java_args)
        TRY(rt_path::check_ui_text_bytes(*update.extra_java_args, "extraJavaArgs", kMaxServerTextBytes));
    return ok();
}

namespace {

// The xms and xmx the update would leave stored, checked as a pair: an update
// that sets one of them is held to the stored other.
rt::Task<Result<void>> check_memory_pair(const AppHandle& app, ServerId id, const ServerUpdate& update) {
    // Without a memory value in the update the stored pair does not change, so the row is not
    // read.
    if (!update.xmx && !update.xms) co_return ok();
    std::int32_t xmx = update.xmx.value_or(0), xms = update.xms.value_or(0);
    // The row fills in only the missing half. With 2048 MiB stored as xms, an update of xmx alone
    // to 1024 compares 2048 with 1024 and is refused, though 1024 is a valid value by itself.
    if (!update.xmx || !update.xms) {
        auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
        CO_TRY(auto row, co_await query.exec());
        if (!row) co_return Error::msg("Server not found in database");
        if (!update.xmx) xmx = row->xmx;
        if (!update.xms) xms = row->xms;
    }
    co_return domain::check_memory_order(xms, xmx, "xms", "xmx");
}

}  // namespace

// Both checks come before the first write, and all given fields go into one update, so a refused
// value leaves the row as it was. Fields without a value keep their column.
rt::Task<Result<void>> update_server(ServerManagerRef self, ServerId id, ServerUpdate update) {
    const AppHandle app = self.app;
    CO_TRY_VOID(check_server_update(update));
    CO_TRY_VOID(co_await check_memory_pair(app, id, update));
    std::vector<db::server::SetParam> set;
    if (update.name) set.push_back(db::server::name.set(*update.name));
    if (update.xmx) set.push_back(db::server::xmx.set(*update.xmx));
    if (update.xms) set.push_back(db::server::xms.set(*update.xms));
    if (update.extra_java_args) set.push_back(db::server::extra_java_args.set(*update.extra_java_args));
    if (update.auto_restart) set.push_back(db::server::auto_restart.set(*update.auto_restart));
    // An update without fields skips the query, but the two invalidations below still run.
    if (!set.empty()) {
        auto query = app->db_client->server().update(db::server::id.equals(id.value), std::move(set));
        CO_TRY_VOID(co_await query.exec());
    }
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
    co_return ok();
}

// Touches only the row, so it takes no lease and works while the server is installing or being
// deleted.
rt::Task<Result<void>> set_favorite(ServerManagerRef self, ServerId id, bool favorite) {
    const AppHandle app = self.app;
    auto query = app->db_client->server().update(db::server::id.equals(id.value), {db::server::favorite.set(favorite)});
    CO_TRY_VOID(co_await query.exec());
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
    co_return ok();
}

rt::Task<Result<void>> open_folder(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found in database");
    // A folder being deleted is never made again.
    auto holding = hold_server(self, id, ServerWork::FolderUse);
    CO_TRY(const auto held, co_await std::move(holding));
    const fs::path folder = held.folder.get_data_path();
    // Captures the path by value, because the job runs on another thread. An existing folder is
    // left as it is; otherwise missing parent folders are made too.
    auto blocking_job1 = [folder]() -> Result<void> {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) return {};
        fs::create_directories(folder, ec);
        if (ec) return Error::msg(ec.message()).context("Creating server folder at `" + text::utf8_lossy(folder.string()) + "`");
        return {};
    };
    // The folder has to exist before it is handed to the file manager, so a failure to make it
    // ends the call here. The lease is still held while it opens.
    auto made = co_await rt::spawn_blocking(std::move(blocking_job1));
    CO_TRY_VOID(std::move(made));
    co_return platform::open_in_browser(rt::executor(), folder.string());
}

rt::Task<Result<void>> accept_eula(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found");
    // Keeps a deletion waiting until the file is written. A running install does not refuse this,
    // but a file edit in progress is waited for.
    auto holding = hold_server(self, id, ServerWork::FolderUse);
    CO_TRY(const auto held, co_await std::move(holding));
    const fs::path data_dir = held.folder.get_data_path();
    // Unlike open_folder, this does not make a missing folder: it fails, and the caller gets the
    // error with "Failed to write eula.txt" as its context.
    auto blocking_job2 = [data_dir]() -> Result<void> {
        std::error_code ec;
        if (!fs::is_directory(data_dir, ec)) return Error::msg("No such file or directory (os error 2)");
        // Replaced whole: whatever stands there (the game's own file, a link, a pipe).
        return rt_path::write_atomic_blocking(data_dir / "eula.txt", "eula=true\n");
    };
    auto written = co_await rt::spawn_blocking(std::move(blocking_job2));
    if (!written.ok()) co_return std::move(written).error().context("Failed to write eula.txt");
    co_return ok();
}

}  // namespace tarnel::server

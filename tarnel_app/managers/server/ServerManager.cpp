#include "tarnel_app/managers/server/ServerManager.hpp"

#include <map>
#include <set>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/server/InstallManager.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {
namespace {
namespace fs = std::filesystem;
constexpr std::string_view kManagerLog = "tarnel_app::managers::server";
}

RunningStatus status_now(const Running& running) {
    const auto up = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - running.started_at);
    return RunningStatus{static_cast<std::int32_t>(up.count()), running.pid};
}

std::string_view status_name(const ServerState& state) {
    static constexpr std::string_view names[] = {"stopped", "installing", "starting", "running", "stopping", "deleting"};
    return names[state.index()];
}

std::shared_ptr<rt::AsyncMutex> ServerManager::get_op_lock(ServerId id) {
    auto runs = runs_.lock();
    auto& slot = runs->op_locks[id];
    if (!slot) slot = std::make_shared<rt::AsyncMutex>();
    return slot;
}

void ServerManager::forget_op_lock(ServerId id) {
    auto runs = runs_.lock();
    runs->op_locks.erase(id);
    runs->files_locks.erase(id);
}

std::shared_ptr<rt::AsyncMutex> ServerManager::get_files_lock(ServerId id) {
    auto runs = runs_.lock();
    auto& slot = runs->files_locks[id];
    if (!slot) slot = std::make_shared<rt::AsyncMutex>();
    return slot;
}

RunId ServerManager::next_run() {
    auto runs = runs_.lock();
    return ++runs->last_run;
}

InstallRun InstallRun::begin(rt::RunningJobs& jobs) {
    auto job = std::make_shared<const rt::RunningJobs::Ticket>(jobs.begin("a server install"));
    rt::CancellationToken cancel = job->token();
    return InstallRun{std::move(job), std::move(cancel), ExitLatch{}};
}

void ServerManager::begin_install(ServerId id, InstallRun run) {
    auto runs = runs_.lock();
    runs->installs.insert_or_assign(id, std::move(run));
}

void ServerManager::end_install(ServerId id) {
    auto runs = runs_.lock();
    runs->installs.erase(id);
}

std::optional<InstallRun> ServerManager::install_of(ServerId id) {
    auto runs = runs_.lock();
    auto it = runs->installs.find(id);
    if (it == runs->installs.end()) return std::nullopt;
    return it->second;
}

std::vector<InstallRun> ServerManager::all_installs() {
    auto runs = runs_.lock();
    std::vector<InstallRun> out;
    for (const auto& [id, run] : runs->installs) out.push_back(run);
    return out;
}

void ServerManager::begin_start(ServerId id, PendingStart start) {
    auto runs = runs_.lock();
    runs->starts.insert_or_assign(id, std::move(start));
}

std::optional<PendingStart> ServerManager::take_start(ServerId id, std::optional<RunId> run) {
    auto runs = runs_.lock();
    auto it = runs->starts.find(id);
    if (it == runs->starts.end() || (run && it->second.run != *run)) return std::nullopt;
    PendingStart start = std::move(it->second);
    runs->starts.erase(it);
    return start;
}

std::vector<PendingStart> ServerManager::all_starts() {
    auto runs = runs_.lock();
    std::vector<PendingStart> out;
    for (const auto& [id, start] : runs->starts) out.push_back(start);
    return out;
}

FolderJob ServerManager::begin_folder_job(ServerId id) {
    auto runs = runs_.lock();
    FolderJob job;
    job.serial = ++runs->last_folder_job;
    runs->folder_jobs.emplace(id, job);
    return job;
}

void ServerManager::end_folder_job(ServerId id, const FolderJob& job) {
    {
        auto runs = runs_.lock();
        auto [first, last] = runs->folder_jobs.equal_range(id);
        for (auto it = first; it != last; ++it)
            if (it->second.serial == job.serial) {
                runs->folder_jobs.erase(it);
                break;
            }
    }
    job.done.set();
}

std::vector<FolderJob> ServerManager::folder_jobs_of(ServerId id) {
    auto runs = runs_.lock();
    std::vector<FolderJob> out;
    auto [first, last] = runs->folder_jobs.equal_range(id);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
}

std::vector<FolderJob> ServerManager::all_folder_jobs() {
    auto runs = runs_.lock();
    std::vector<FolderJob> out;
    for (const auto& [id, job] : runs->folder_jobs) out.push_back(job);
    return out;
}

int ServerManager::note_crash(ServerId id, Clock::duration run_length) {
    auto runs = runs_.lock();
    auto& streak = runs->crashes[id];
    if (run_length >= restart_policy.stable_after) streak.crashes = 0;
    return ++streak.crashes;
}

void ServerManager::clear_crashes(ServerId id) {
    auto runs = runs_.lock();
    runs->crashes.erase(id);
}

std::string EulaNotAcceptedError::display() const {
    return "Minecraft server EULA has not been accepted for server " + std::to_string(server_id.value);
}

std::string EulaNotAcceptedError::debug() const {
    return "EulaNotAcceptedError {\n    server_id: " + std::to_string(server_id.value) + ",\n}";
}

std::optional<Json> EulaNotAcceptedError::error_data() const { return Json{{"server_id", server_id.value}}; }

namespace {

// The folders of `servers` against the records' short paths: a folder placed
// before its record (or about to lose it) is settled as domain/PendingFolder.hpp
// says, an empty folder without a record (a creation killed right after making
// it) is removed, any other folder without a record is reported and kept (it
// may hold the user's files), and so is a record without a folder.
void settle_server_folders(const fs::path& servers, const std::map<std::string, std::pair<ServerId, std::string>>& rows) {
    std::set<std::string> seen;
    std::error_code ec;
    fs::directory_iterator it(servers, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        std::error_code status_ec;
        if (!fs::is_directory(it->symlink_status(status_ec))) continue;
        seen.insert(name);
        const bool recorded = rows.contains(name);
        if (domain::row_pending(folder)) {
            auto settled = recorded ? domain::clear_row_pending(folder) : domain::remove_pending_folder(folder);
            if (!settled.ok())
                TLOG_WARN(kManagerLog, "Server folder {} was left between its folder and its record: {}",
                          text::utf8_lossy(name), settled.error().display_chain());
            else if (!recorded)
                TLOG_INFO(kManagerLog, "Removed server folder {}: it was left without its record", text::utf8_lossy(name));
            continue;
        }
        if (recorded) continue;
        std::error_code empty_ec;
        if (fs::is_empty(folder, empty_ec) && fs::remove(folder, empty_ec)) {
            TLOG_INFO(kManagerLog, "Removed empty server folder {}: it has no record", text::utf8_lossy(name));
            continue;
        }
        TLOG_WARN(kManagerLog, "Server folder {} has no record; it is not listed", text::utf8_lossy(name));
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        TLOG_WARN(kManagerLog, "Failed to read the servers folder {}: {}", servers.string(), ec.message());
    for (const auto& [shortpath, row] : rows)
        if (!seen.contains(shortpath))
            TLOG_WARN(kManagerLog, "Server {} (\"{}\") has no folder {} in the servers folder", row.first.value, row.second,
                      shortpath);
}

}  // namespace

rt::Task<Result<void>> load_servers(ServerManagerRef self) {
    // No creation places a folder while the folders are settled.
    auto library = co_await self->library_lock.lock();
    auto query = self.app->db_client->server().find_many({});
    CO_TRY(auto rows, co_await query.exec());
    std::map<std::string, std::pair<ServerId, std::string>> recorded;
    for (const auto& row : rows) recorded.emplace(row.shortpath, std::make_pair(ServerId{row.id}, row.name));
    {
        auto servers = co_await self->servers.write();
        // An entry already there is a server this run made or changed since: it stays.
        for (auto& row : rows)
            servers->try_emplace(ServerId{row.id}, ServerData{std::move(row.shortpath), std::nullopt, Stopped{}, std::nullopt});
    }
    auto settling = [servers = self.app->runtime_path / "servers", recorded = std::move(recorded)] {
        settle_server_folders(servers, recorded);
    };
    co_await rt::spawn_blocking(std::move(settling));
    co_return ok();
}

rt::Task<void> launch_background_tasks(ServerManagerRef self) {
    auto loaded = co_await load_servers(self);
    if (!loaded.ok()) TLOG_ERROR(kManagerLog, "Failed to load servers: {}", loaded.error().display());
    co_await adopt_recorded_processes(self);
    // Every known server's content goes to the metadata cache, loaded or not.
    auto cache = self.app->meta_cache_manager(self.app);
    auto servers = co_await self->servers.read();
    for (const auto& [id, data] : *servers) co_await cache->queue_entity(metadata::CacheEntityId::server(id.value));
}

rt::Task<Result<void>> check_files_change(ServerManagerRef self, ServerId id, bool while_installing) {
    auto servers = co_await self->servers.read();
    auto it = servers->find(id);
    if (it == servers->end()) co_return Error::msg("Server not found");
    if (std::holds_alternative<Deleting>(it->second.state)) co_return Error::msg("Server is being deleted");
    if (!while_installing && std::holds_alternative<Installing>(it->second.state))
        co_return Error::msg("Server is currently installing \u2014 wait for install to finish");
    co_return ok();
}

rt::Task<Result<FolderJob>> begin_checked_folder_job(ServerManagerRef self, ServerId id) {
    auto files_lock = self->get_files_lock(id);
    auto guard = co_await files_lock->lock();
    CO_TRY_VOID(co_await check_files_change(self, id));
    co_return self->begin_folder_job(id);
}

rt::Task<std::optional<ServerState>> server_state(ServerManagerRef self, ServerId id) {
    auto servers = co_await self->servers.read();
    auto it = servers->find(id);
    if (it == servers->end()) co_return std::nullopt;
    co_return it->second.state;
}

std::filesystem::path server_root(const AppHandle& app, const std::string& shortpath) {
    return app->runtime_path / "servers" / shortpath;
}

void install_manager(const AppHandle& app) { app->install(std::make_shared<ServerManager>()); }

}  // namespace tarnel::server

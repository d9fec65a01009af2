#include "tarnel_app/managers/server/ServerManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/server/InstallManager.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {
namespace {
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
    return "Minecraft server EULA has not been accepted for server " + std::to_string(server_id);
}

std::string EulaNotAcceptedError::debug() const {
    return "EulaNotAcceptedError {\n    server_id: " + std::to_string(server_id) + ",\n}";
}

std::optional<Json> EulaNotAcceptedError::error_data() const { return Json{{"server_id", server_id}}; }

rt::Task<Result<void>> load_servers(ServerManagerRef self) {
    auto query = self.app->db_client->server().find_many({});
    CO_TRY(auto rows, co_await query.exec());
    auto servers = co_await self->servers.write();
    for (auto& row : rows) servers->insert_or_assign(row.id, ServerData{std::move(row.shortpath), std::nullopt, Stopped{}, std::nullopt});
    co_return ok();
}

rt::Task<void> launch_background_tasks(ServerManagerRef self) {
    auto loaded = co_await load_servers(self);
    if (!loaded.ok()) TLOG_ERROR(kManagerLog, "Failed to load servers: {}", loaded.error().display());
    co_await adopt_recorded_processes(self);
    // Every known server's content goes to the metadata cache, loaded or not.
    auto cache = self.app->meta_cache_manager(self.app);
    auto servers = co_await self->servers.read();
    for (const auto& [id, data] : *servers) co_await cache->queue_entity(metadata::CacheEntityId::server(id));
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

#include "tarnel_app/managers/server/ServerManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/InstallManager.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::server {

RunningStatus status_now(const Running& running) {
    const auto up = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - running.started_at);
    return RunningStatus{static_cast<std::int32_t>(up.count()), running.pid};
}

std::string_view status_name(const ServerState& state) {
    static constexpr std::string_view names[] = {"stopped", "installing", "starting", "running", "stopping", "deleting"};
    return names[state.index()];
}

std::shared_ptr<rt::AsyncMutex> ServerManager::process_lock(ServerId id) {
    auto runs = runs_.lock();
    auto& slot = runs->process_locks[id];
    if (!slot) slot = std::make_shared<rt::AsyncMutex>();
    return slot;
}

void ServerManager::forget_process_lock(ServerId id) {
    auto runs = runs_.lock();
    runs->process_locks.erase(id);
}

RunId ServerManager::next_run() {
    auto runs = runs_.lock();
    return ++runs->last_run;
}

InstallRun InstallRun::begin(rt::RunningJobs::Ticket ticket, ServerLeases::Lease lease) {
    auto job = std::make_shared<const rt::RunningJobs::Ticket>(std::move(ticket));
    rt::CancellationToken cancel = job->token().child_token_with(lease.token());
    return InstallRun{std::move(job), std::make_shared<ServerLeases::Lease>(std::move(lease)), std::move(cancel), ExitLatch{}};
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

rt::Task<Result<ServerLeases::Lease>> hold_server_files(ServerManagerRef self, ServerId id, ServerWork work) {
    auto holding = self->leases.hold(id, work);
    CO_TRY(auto lease, co_await std::move(holding));
    {
        auto servers = co_await self->servers.read();
        if (!servers->contains(id)) co_return Error::msg("Server not found");
    }
    co_return std::move(lease);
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

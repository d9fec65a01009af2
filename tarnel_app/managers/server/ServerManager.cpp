/*
 * Keeps the records of server runs (process locks, installs, pending starts, crash streaks) and
 * pairs leases on servers with their folders. The record methods do not suspend: each locks
 * `runs_` for its own length and answers with a value or a shared pointer, so no caller holds a
 * reference into the maps. hold_server and change_server take the lease from `leases_` first and
 * read the folder name from `servers` after it, so the name is looked up while the lease is held.
 * InstallRun::begin turns such a held server into the kind of record begin_install stores and
 * end_install drops.
 */
#include "tarnel_app/managers/server/internal/ServerManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/InstallManager.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::server {

RunningStatus status_now(const Running& running) {
    const auto up = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - running.started_at);
    return RunningStatus{static_cast<std::int32_t>(up.count()), running.pid};
}

std::string_view status_name(const ServerState& state) {
    // Indexed by the position of the alternative in ServerState, so both lists must keep the same
    // order: a Running state has index 3 and gives "running".
    static constexpr std::string_view names[] = {"stopped", "installing", "starting", "running", "stopping", "deleting"};
    return names[state.index()];
}

// The mutex is made on first demand, and `runs_` is locked only to find it, not while a caller
// waits for it. The shared pointer keeps it alive for its holder after forget_process_lock.
std::shared_ptr<rt::AsyncMutex> ServerManager::process_lock(ServerId id) {
    auto runs = runs_.lock();
    auto& slot = runs->process_locks[id];
    if (!slot) slot = std::make_shared<rt::AsyncMutex>();
    return slot;
}

void ServerManager::forget_process_lock(ServerId id) {
    auto runs = runs_.lock();
    // Drops only the map's reference. The next process_lock for this id makes a new mutex, which
    // does not exclude a holder of the old one.
    runs->process_locks.erase(id);
}

RunId ServerManager::next_run() {
    auto runs = runs_.lock();
    return ++runs->last_run;
}

InstallRun InstallRun::begin(rt::RunningJobs::Ticket ticket, HeldServer held) {
    auto job = std::make_shared<const rt::RunningJobs::Ticket>(std::move(ticket));
    // Must be made before the lease is moved into its shared pointer below: it joins the lease's
    // token with the job's.
    rt::CancellationToken cancel = job->token().child_token_with(held.lease.token());
    return InstallRun{std::move(job), std::make_shared<ServerLeases::Lease>(std::move(held.lease)), std::move(held.folder),
                      std::move(cancel), ExitLatch{}};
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
    // The copy shares the job ticket and the lease with the stored record, so both objects live
    // until the last copy is gone, even after end_install.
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

// Finding and removing happen under one lock, so a pending start goes to one caller only. With
// `run` given, another run's entry stays: asking for run 7 while run 8 is pending gives none and
// leaves 8 in place.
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

// Answers the length of the streak with this crash counted. With the default `stable_after` of 60
// s and a streak of 2, a run of 10 s gives 3, while one of 90 s starts over and gives 1.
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

// The folder name of the entry of `id`; none without an entry.
rt::Task<std::optional<rt_path::FolderName>> folder_name_of(ServerManagerRef self, ServerId id) {
    auto servers = co_await self->servers.read();
    if (auto it = servers->find(id); it != servers->end()) co_return it->second.folder_name;
    co_return std::nullopt;
}

// The lease with the folder of the entry it was granted on.
rt::Task<Result<HeldServer>> with_folder(ServerManagerRef self, ServerId id, Result<ServerLeases::Lease> leased) {
    CO_TRY(auto lease, std::move(leased));
    auto finding = folder_name_of(self, id);
    auto name = co_await std::move(finding);
    // The lease is a local here, so this return gives it up as well.
    if (!name) co_return Error::msg("Server not found");
    rt_path::ServerPath folder = server_root(self.app, *name);
    co_return HeldServer{std::move(lease), std::move(*name), std::move(folder)};
}

}  // namespace

rt::Task<Result<HeldServer>> hold_server(ServerManagerRef self, ServerId id, ServerWork work) {
    auto holding = self->leases_.hold(id, work);
    auto leased = co_await std::move(holding);
    auto finding = with_folder(self, id, std::move(leased));
    co_return co_await std::move(finding);
}

rt::Task<Result<ChangedServer>> change_server(ServerManagerRef self, ServerId id, ServerChange change) {
    auto changing = self->leases_.change(id, change);
    CO_TRY(auto lease, co_await std::move(changing));
    auto finding = folder_name_of(self, id);
    auto name = co_await std::move(finding);
    // Unlike hold_server, a missing entry is no error here: the caller gets the lease with an
    // empty folder.
    std::optional<rt_path::ServerPath> folder;
    if (name) folder = server_root(self.app, *name);
    co_return ChangedServer{std::move(lease), std::move(folder)};
}

// Takes the folder name from the caller instead of the registry, so it has no "Server not found"
// of its own.
rt::Task<Result<HeldServer>> hold_placed_server(ServerManagerRef self, ServerId id, rt_path::FolderName name,
                                                ServerWork work) {
    auto holding = self->leases_.hold(id, work);
    CO_TRY(auto lease, co_await std::move(holding));
    rt_path::ServerPath folder = server_root(self.app, name);
    co_return HeldServer{std::move(lease), std::move(name), std::move(folder)};
}

// Takes no lease, so nothing here keeps the entry from changing once the path is returned.
rt::Task<Result<rt_path::ServerPath>> server_folder(ServerManagerRef self, ServerId id) {
    auto finding = folder_name_of(self, id);
    auto name = co_await std::move(finding);
    if (!name) co_return Error::msg("Server not found");
    co_return server_root(self.app, *name);
}

rt::Task<std::optional<ServerState>> server_state(ServerManagerRef self, ServerId id) {
    auto servers = co_await self->servers.read();
    auto it = servers->find(id);
    if (it == servers->end()) co_return std::nullopt;
    co_return it->second.state;
}

rt_path::ServersPath servers_root(const AppHandle& app) { return rt_path::RuntimePath(app->runtime_path).get_servers(); }

rt_path::ServerPath server_root(const AppHandle& app, const rt_path::FolderName& name) {
    return servers_root(app).get_server_path(name);
}

void install_manager(const AppHandle& app) { app->install(std::make_shared<ServerManager>()); }

}  // namespace tarnel::server

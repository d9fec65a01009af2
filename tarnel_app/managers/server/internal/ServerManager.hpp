#pragma once
// The server manager's guarded state. Only this library includes this header;
// other libraries reach the state through the operations of the library's
// headers.
//
// The dedicated game servers while the service runs: one runtime entry per
// server (its checked folder name, its run state and, while a process runs,
// the handle of that process), the console buffers of the runs, one process
// lock per server, the library lock, the leases on servers (ServerLeases.hpp,
// each handed out with the folder it keeps in place), the installs in
// progress, the starts waiting for their Java and the crash streaks of
// auto-restart. Nothing of it is stored but the record of a running process in
// its server's folder: after a start of the service a server is stopped unless
// that record names a process that still runs.
//
// Lock order, where more than one is held: a lease on a server, then its
// process lock, then `servers`, then `consoles`. The library lock is taken
// alone. No map lock is held across a process spawn, a database call or a
// wait, except where an operation says so.
//
// Two at once on one server: which work runs beside which, and what a
// deletion cancels or waits for, is the lease table (ServerLeases.hpp). Every
// change of the server's files holds a lease, a start holds one from its
// checks until its process runs, a deletion holds the change and an install
// its work from before the server is Installing until it has left it, so a
// file edit, a start or a content download never runs into a folder being
// removed or reinstalled, and never re-creates one.
//
// The process lock orders what changes the server's process and its run
// state: a start's checks and its launch, a stop, a kill, the service's stop
// of the server, and a deletion from the end of the process to the removal.
// A start chooses its Java between its two turns, so that a stop or a kill
// meanwhile cancels it instead of waiting behind it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnel_app/managers/server/ServerLeases.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_app/managers/server/ServerProcess.hpp"
#include "tarnel_rt_path/FolderName.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::server {

// The runtime entry of one server.
struct ServerData {
    rt_path::FolderName folder_name;  // checked when the row was loaded or made
    std::optional<RunId> console_run;  // the console of the latest successful start
    ServerState state = Stopped{};
    // Present while a process started by this service may still run; dropping it kills that process.
    std::optional<ServerHandle> handle;
    // The end of the process a kill dropped the handle of: the kill answers at
    // once, and a start waits for this end before it looks for a live process.
    std::optional<ExitLatch> killed;
};

// Where server folders are: <runtime>/servers. Work on a registered server
// gets its folder from its lease (hold_server, change_server), a reader from
// server_folder; the root itself serves only names that no entry has yet (a
// creation, the start's settling of the folders).
rt_path::ServersPath servers_root(const AppHandle& app);
// The folder of a checked folder name: <runtime>/servers/<name>.
rt_path::ServerPath server_root(const AppHandle& app, const rt_path::FolderName& name);

// Work on a server and the folder its lease keeps in place.
struct HeldServer {
    ServerLeases::Lease lease;
    rt_path::FolderName folder_name;
    rt_path::ServerPath folder;
};

// A change of a server and the folder its lease keeps in place: none without
// an entry (a row left out at load, whose folder name is no plain name).
struct ChangedServer {
    ServerLeases::Lease lease;
    std::optional<rt_path::ServerPath> folder;
};

// An install in progress: cancelled by a kill, a deletion or the service's
// stop, which then wait for `done` (the stop for the job's end). Copies share
// the job and the install's lease, which end with the last of them (the
// install's end releases the lease as the server leaves Installing). The
// install writes into `folder`, the one its lease keeps in place.
struct InstallRun {
    // The run of the job `job` is the ticket of, cancelled with it and with the lease.
    static InstallRun begin(rt::RunningJobs::Ticket job, HeldServer held);
    std::shared_ptr<const rt::RunningJobs::Ticket> job;
    std::shared_ptr<ServerLeases::Lease> lease;
    rt_path::ServerPath folder;
    rt::CancellationToken cancel;
    ExitLatch done;
};

// A start between its checks and its process: it chooses (and may download)
// its Java outside the process lock, so that a kill, a stop or a deletion
// cancels it instead of waiting behind it. `before` is the state it left.
struct PendingStart {
    RunId run = 0;
    Stopped before;
    rt::CancellationToken cancel;
    ExitLatch done;  // set once the start has returned
};

// Consecutive crashes of a server that restarts itself.
struct CrashStreak {
    int crashes = 0;
};

class ServerManager {
public:
    using RestartPolicy = server::RestartPolicy;
    using StopTimes = server::StopTimes;

    ServerManager() : ServerManager(RestartPolicy{}, StopTimes{}) {}
    ServerManager(RestartPolicy restart, StopTimes stop) : restart_policy(restart), stop_times(stop) {}

    // The process lock of `id`, created on first use; one id always gets the same mutex.
    std::shared_ptr<rt::AsyncMutex> process_lock(ServerId id);
    void forget_process_lock(ServerId id);

    rt::RwLocked<std::unordered_map<ServerId, ServerData>> servers;
    rt::RwLocked<std::unordered_map<RunId, ConsoleSender>> consoles;

    rt::AsyncMutex library_lock;

    // Taken alone, briefly.
    RunId next_run();
    void begin_install(ServerId id, InstallRun run);
    void end_install(ServerId id);
    std::optional<InstallRun> install_of(ServerId id);
    std::vector<InstallRun> all_installs();
    void begin_start(ServerId id, PendingStart start);
    // Removes the pending start of `id` (only when it is `run`, if given) and yields it.
    std::optional<PendingStart> take_start(ServerId id, std::optional<RunId> run = std::nullopt);
    std::vector<PendingStart> all_starts();
    // Restarts so far in the current streak (after counting this crash when `crashed`).
    int note_crash(ServerId id, Clock::duration run_length);
    void clear_crashes(ServerId id);

    const RestartPolicy restart_policy;
    const StopTimes stop_times;

    // Nothing is held on `id` and no deletion waits for it.
    bool leases_idle(ServerId id) const { return leases_.idle(id); }
    // The service's stop: cancels every held lease of `work`, and waits until none is held.
    void cancel_all(ServerWork work) { leases_.cancel_all(work); }
    rt::Task<void> released_all(ServerWork work) const { return leases_.released_all(work); }

private:
    // What writes into each server's folder or starts its process, and its
    // deletion: handed out only with the folder it keeps in place.
    friend rt::Task<Result<HeldServer>> hold_server(ServerManagerRef self, ServerId id, ServerWork work);
    friend rt::Task<Result<ChangedServer>> change_server(ServerManagerRef self, ServerId id, ServerChange change);
    friend rt::Task<Result<HeldServer>> hold_placed_server(ServerManagerRef self, ServerId id, rt_path::FolderName name,
                                                           ServerWork work);
    ServerLeases leases_;

    struct Runs {
        std::unordered_map<ServerId, std::shared_ptr<rt::AsyncMutex>> process_locks;
        RunId last_run = 0;
        std::unordered_map<ServerId, InstallRun> installs;
        std::unordered_map<ServerId, PendingStart> starts;
        std::unordered_map<ServerId, CrashStreak> crashes;
    };
    rt::Locked<Runs> runs_;
};

// A lease for `work` on a known server and its folder: "Server not found"
// without an entry, else as the lease table grants or refuses it.
rt::Task<Result<HeldServer>> hold_server(ServerManagerRef self, ServerId id, ServerWork work);
// The change's lease (cancels and waits as the table says) and the folder.
rt::Task<Result<ChangedServer>> change_server(ServerManagerRef self, ServerId id, ServerChange change);
// A lease for `work` on a server just placed under `name`, before its entry
// is made (a creation): the folder is that of `name`.
rt::Task<Result<HeldServer>> hold_placed_server(ServerManagerRef self, ServerId id, rt_path::FolderName name,
                                                ServerWork work);

// Starts the install of `id` as a job (RunningJobs::spawn): its run, holding
// the job's ticket, the install's lease and its folder, is registered with the
// manager as the job starts, and `install(run)` makes the job's task. The caller holds
// the server's process lock and has set it Installing, so that a kill finds
// either no install or this one.
template <class Install>
void spawn_install(ServerManager& manager, rt::RunningJobs& jobs, ServerId id, HeldServer held, Install install) {
    jobs.spawn("a server install", [&](rt::RunningJobs::Ticket job) {
        InstallRun run = InstallRun::begin(std::move(job), std::move(held));
        manager.begin_install(id, run);
        return install(std::move(run));
    });
}

// The folder of the entry of `id`, read under the registry's lock by work
// that holds no lease (a listing, a read of a file); "Server not found"
// without an entry.
rt::Task<Result<rt_path::ServerPath>> server_folder(ServerManagerRef self, ServerId id);

}  // namespace tarnel::server

#pragma once
// The dedicated game servers while the service runs: one runtime entry per
// server (its run state and, while a process runs, the handle of that
// process), the console buffers of the runs, one process lock per server,
// the library lock, the leases on servers (ServerLeases.hpp), the installs in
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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/domain/server/ServerId.hpp"
#include "tarnel_app/error/FeErrorCode.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/server/ServerLeases.hpp"
#include "tarnel_app/managers/server/ServerProcess.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::server {

using domain::server::ServerId;
using domain::VisualTaskId;
using Clock = std::chrono::system_clock;

// The run states, in the order of their wire form; the variant keys stay snake_case.
struct Stopped {
    std::optional<VisualTaskId> failed_task;  // left out of the wire form when none (described as optional)
    bool operator==(const Stopped&) const = default;
};
BOOST_DESCRIBE_STRUCT(Stopped, (), (failed_task))
TARNEL_SERDE_CONFIG(Stopped, c) { c.field(&Stopped::failed_task).skip_if_none(); }
struct Installing {
    VisualTaskId task_id = 0;
    bool operator==(const Installing&) const = default;
};
BOOST_DESCRIBE_STRUCT(Installing, (), (task_id))
struct Starting {
    bool operator==(const Starting&) const = default;
};
struct Running {
    RunId run = 0;
    std::uint32_t pid = 0;
    Clock::time_point started_at;
    bool operator==(const Running&) const = default;
};
struct Stopping {
    bool operator==(const Stopping&) const = default;
};
struct Deleting {
    bool operator==(const Deleting&) const = default;
};
using ServerState = std::variant<Stopped, Installing, Starting, Running, Stopping, Deleting>;

// A running server as read now: whole seconds since it started, and its process.
struct RunningStatus {
    std::int32_t uptime_seconds = 0;
    std::uint32_t process_id = 0;
};
BOOST_DESCRIBE_STRUCT(RunningStatus, (), (uptime_seconds, process_id))
RunningStatus status_now(const Running& running);

// "stopped", "installing", ... (the `status` of the wire form).
std::string_view status_name(const ServerState& state);

// The runtime entry of one server.
struct ServerData {
    std::string shortpath;
    std::optional<RunId> console_run;  // the console of the latest successful start
    ServerState state = Stopped{};
    // Present while a process started by this service may still run; dropping it kills that process.
    std::optional<ServerHandle> handle;
    // The end of the process a kill dropped the handle of: the kill answers at
    // once, and a start waits for this end before it looks for a live process.
    std::optional<ExitLatch> killed;
};

// The console of one run: its lines, oldest first, and what they weigh in a
// console frame (each line as a JSON string with its comma).
struct ConsoleBuffer {
    std::vector<std::string> lines;
    std::size_t frame_bytes = 0;
};
using ConsoleSender = std::shared_ptr<rt::Watch<ConsoleBuffer>::Sender>;

// An install in progress: cancelled by a kill, a deletion or the service's
// stop, which then wait for `done` (the stop for the job's end). Copies share
// the job and the install's lease, which end with the last of them (the
// install's end releases the lease as the server leaves Installing).
struct InstallRun {
    // The run of the job `job` is the ticket of, cancelled with it and with the lease.
    static InstallRun begin(rt::RunningJobs::Ticket job, ServerLeases::Lease lease);
    std::shared_ptr<const rt::RunningJobs::Ticket> job;
    std::shared_ptr<ServerLeases::Lease> lease;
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

// The auto-restart policy: the pause before the n-th restart in a row is
// `first_delay` doubled (n - 1) times, at most `max_delay`; a run that lasted
// `stable_after` clears the streak; after `max_restarts` restarts in a row the
// server stays stopped.
struct RestartPolicy {
    std::chrono::milliseconds first_delay{3000};
    std::chrono::milliseconds max_delay{60000};
    std::chrono::milliseconds stable_after{60000};
    int max_restarts = 5;
};
// The stop sequence: how long "stop" is given, then how long a kill; and how
// long "stop" or a console command waits for room in the command queue of a
// server that does not read its input.
struct StopTimes {
    std::chrono::milliseconds graceful{30000};
    std::chrono::milliseconds after_kill{5000};
    std::chrono::milliseconds queue_wait{5000};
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

    // What writes into each server's folder or starts its process, and its deletion.
    ServerLeases leases;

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

private:
    struct Runs {
        std::unordered_map<ServerId, std::shared_ptr<rt::AsyncMutex>> process_locks;
        RunId last_run = 0;
        std::unordered_map<ServerId, InstallRun> installs;
        std::unordered_map<ServerId, PendingStart> starts;
        std::unordered_map<ServerId, CrashStreak> crashes;
    };
    rt::Locked<Runs> runs_;
};

using ServerManagerRef = ManagerRef<ServerManager>;

// Refusal of a start while the EULA is not accepted; the UI knows it by its code.
class EulaNotAcceptedError final : public ErrorValue, public FeErrorCode {
public:
    explicit EulaNotAcceptedError(ServerId id) : server_id(id) {}
    ServerId server_id;
    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "EulaNotAcceptedError"; }
    std::string error_code() const override { return "EULA_NOT_ACCEPTED"; }
    std::optional<Json> error_data() const override;
};

// A lease for `work` on a known server: "Server not found" without an entry,
// else as the lease table grants or refuses it.
rt::Task<Result<ServerLeases::Lease>> hold_server_files(ServerManagerRef self, ServerId id, ServerWork work);

// Starts the install of `id` as a job (RunningJobs::spawn): its run, holding
// the job's ticket and the install's lease, is registered with the manager as
// the job starts, and `install(run)` makes the job's task. The caller holds
// the server's process lock and has set it Installing, so that a kill finds
// either no install or this one.
template <class Install>
void spawn_install(ServerManager& manager, rt::RunningJobs& jobs, ServerId id, ServerLeases::Lease lease,
                   Install install) {
    jobs.spawn("a server install", [&](rt::RunningJobs::Ticket job) {
        InstallRun run = InstallRun::begin(std::move(job), std::move(lease));
        manager.begin_install(id, run);
        return install(std::move(run));
    });
}

// A copy of the state of `id`; none without an entry.
rt::Task<std::optional<ServerState>> server_state(ServerManagerRef self, ServerId id);

// The server root: <runtime>/servers/<shortpath>.
std::filesystem::path server_root(const AppHandle& app, const std::string& shortpath);

}  // namespace tarnel::server

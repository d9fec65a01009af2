#pragma once
// The dedicated game servers while the service runs: one runtime entry per
// server (its run state and, while a process runs, the handle of that
// process), the console buffers of the runs, one operation lock per server,
// the library lock, the installs in progress, the starts waiting for their
// Java, the jobs writing into server folders and the crash streaks of
// auto-restart. Nothing of it is stored but the record of a running process in
// its server's folder: after a start of the service a server is stopped unless
// that record names a process that still runs.
//
// Lock order, where more than one is held: a server's operation lock, then
// its files lock, then `servers`, then `consoles`. The library lock is taken
// alone. No map lock is held across a process spawn, a database call or a
// wait, except where an operation says so.
//
// The folder of a server: a deletion and a reinstall change the server's state
// (to Deleting, to Installing) under its files lock, and every other change of
// its files checks that state under the same lock (`check_files_change`), so a
// file edit or a content download never runs into a folder being removed or
// reinstalled, and never re-creates one.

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
#include "tarnel_app/managers/ManagerRef.hpp"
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
// the job, which ends with the last of them.
struct InstallRun {
    static InstallRun begin(rt::RunningJobs& jobs);
    std::shared_ptr<const rt::RunningJobs::Ticket> job;
    rt::CancellationToken cancel;
    ExitLatch done;
};

// A start between its checks and its process: it chooses (and may download)
// its Java outside the operation lock, so that a kill, a stop or a deletion
// cancels it instead of waiting behind it. `before` is the state it left.
struct PendingStart {
    RunId run = 0;
    Stopped before;
    rt::CancellationToken cancel;
    ExitLatch done;  // set once the start has returned
};

// A job that writes into a server's folder on its own (a content download): a
// deletion cancels it and waits for it, a reinstall is refused while it runs.
struct FolderJob {
    std::uint64_t serial = 0;
    rt::CancellationToken cancel;
    ExitLatch done;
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

    // The operation lock of `id`, created on first use; one id always gets the same mutex.
    std::shared_ptr<rt::AsyncMutex> get_op_lock(ServerId id);
    void forget_op_lock(ServerId id);
    // Serialises the read-change-write edits of one server's files
    // (server.properties, the player lists, the icon, the EULA, addon renames)
    // with the state changes that remove or rewrite its folder.
    std::shared_ptr<rt::AsyncMutex> get_files_lock(ServerId id);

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
    // A new folder job of `id`; the caller has checked the server's state under
    // its files lock (`begin_checked_folder_job`), so that a deletion or a
    // reinstall either sees the job or is seen by it.
    FolderJob begin_folder_job(ServerId id);
    void end_folder_job(ServerId id, const FolderJob& job);
    std::vector<FolderJob> folder_jobs_of(ServerId id);
    std::vector<FolderJob> all_folder_jobs();
    // Restarts so far in the current streak (after counting this crash when `crashed`).
    int note_crash(ServerId id, Clock::duration run_length);
    void clear_crashes(ServerId id);

    const RestartPolicy restart_policy;
    const StopTimes stop_times;

private:
    struct Runs {
        std::unordered_map<ServerId, std::shared_ptr<rt::AsyncMutex>> op_locks;
        std::unordered_map<ServerId, std::shared_ptr<rt::AsyncMutex>> files_locks;
        RunId last_run = 0;
        std::unordered_map<ServerId, InstallRun> installs;
        std::unordered_map<ServerId, PendingStart> starts;
        std::unordered_multimap<ServerId, FolderJob> folder_jobs;
        std::uint64_t last_folder_job = 0;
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

// Under the library lock: reads every server row and gives each without an
// entry a stopped one (an entry already there, of a server created since the
// start, stays); then settles the folders of `servers` against the rows: a
// folder a creation or deletion left marked (domain/PendingFolder.hpp) is
// removed when no row names it and loses its marker otherwise, an empty folder
// without a row is removed, any other folder without a row (and any row
// without a folder) is named in the log and kept. A failed query inserts nothing.
rt::Task<Result<void>> load_servers(ServerManagerRef self);
// The server phase of the start-up background tasks: `load_servers` (a failure
// only logged), then the processes of earlier runs that still run are taken over.
rt::Task<void> launch_background_tasks(ServerManagerRef self);

// May the files of `id` change now? "Server not found" without an entry;
// "Server is being deleted"; and, unless `while_installing`, "Server is
// currently installing — wait for install to finish". The caller holds the
// server's files lock.
rt::Task<Result<void>> check_files_change(ServerManagerRef self, ServerId id, bool while_installing = false);
// A folder job of `id` after that check (taking the files lock for it); the
// job's owner ends it with `end_folder_job`.
rt::Task<Result<FolderJob>> begin_checked_folder_job(ServerManagerRef self, ServerId id);

// A copy of the state of `id`; none without an entry.
rt::Task<std::optional<ServerState>> server_state(ServerManagerRef self, ServerId id);

// The server root: <runtime>/servers/<shortpath>.
std::filesystem::path server_root(const AppHandle& app, const std::string& shortpath);

}  // namespace tarnel::server

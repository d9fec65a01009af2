#pragma once
// Processes that are not (or no longer) our children: telling whether a
// recorded process still runs, signalling its process group and waiting for
// its end. A process is known by its id and its start time together, so that
// an id the system gave to another process is never taken for the old one;
// a group is signalled only through its leader known so.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

struct ProcessStamp {
    std::uint32_t pid = 0;
    // When the process started, in the system's own units (Linux: clock ticks
    // since boot); only compared for equality.
    std::uint64_t start_time = 0;
    bool operator==(const ProcessStamp&) const = default;
};

// The stamp of `pid` while it runs; none when there is no such process or it
// has ended (a child not reaped yet included).
std::optional<ProcessStamp> process_stamp(std::uint32_t pid);
// Whether the stamped process still runs.
bool process_alive(const ProcessStamp& stamp);
// Whether the stamped process still runs as the leader of a process group of
// its own (its group id is its process id), as every process the service
// starts to be signalled by group does.
bool leads_own_group(const ProcessStamp& stamp);

// This boot of the system, as a text that no other boot shares: a process
// stamp, whose start time counts from the boot, names a process of this boot
// only. Linux: /proc/sys/kernel/random/boot_id; macOS: the sysctl
// kern.bootsessionuuid. None when the system does not tell.
std::optional<std::string> boot_id();

// A program file, known by its identity (device and inode), whatever path
// names it: a link to it, or a file that has replaced it under its path since,
// changes nothing.
struct ProgramFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const ProgramFile&) const = default;
};
// The file at `path` (links followed); none when there is none.
std::optional<ProgramFile> program_file(const std::filesystem::path& path);
// The program file the stamped process runs (for a script, its interpreter;
// one it has replaced by a new program since it started, that program).
// None when the process no longer runs as stamped, or its program cannot be
// read (a process of another user). Linux: /proc/<pid>/exe; macOS:
// proc_pidpath.
std::optional<ProgramFile> process_program(const ProcessStamp& stamp);
// The path of that program as the system resolves it, for the same stamped
// process only. Linux: the target of /proc/<pid>/exe.
std::optional<std::filesystem::path> process_program_path(const ProcessStamp& stamp);
// The working directory of the stamped process, as the system resolves it;
// none when the process no longer runs as stamped or it cannot be read.
// Linux: /proc/<pid>/cwd; macOS: proc_pidinfo(PROC_PIDVNODEPATHINFO).
std::optional<std::filesystem::path> process_directory(const ProcessStamp& stamp);

enum class Signal {
    Terminate,  // asks for an orderly end (SIGTERM)
    Kill,       // ends at once (SIGKILL)
};
// Why the stamped process may not be signalled as a process group, or none:
// an id of 1 or less (init, or every process), or a running process with the
// stamp's start time that does not lead a group of its own. A process that no
// longer runs as stamped is no refusal: there is nothing left to signal.
std::optional<std::string> group_signal_refusal(const ProcessStamp& leader);
// Sends `signal` to the process group led by the stamped process. Refused
// (an error, nothing sent) for what `group_signal_refusal` names; a leader
// that ended, or whose id now names another process, gets nothing and is no
// error.
Result<void> signal_group(const ProcessStamp& leader, Signal signal);
// Sends `signal` to the stamped process alone (a game, which runs in the
// group of the service that started it). Refused for an id of 1 or less; a
// process that ended, or whose id now names another process, gets nothing
// and is no error. Linux: through a process descriptor opened before the
// stamp is checked, so the signal reaches the stamped process or none.
Result<void> signal_process(const ProcessStamp& stamp, Signal signal);

// The end of a process that need not be our child.
class ProcessWatch {
public:
    // None when the stamped process no longer runs.
    static Result<std::optional<std::unique_ptr<ProcessWatch>>> open(rt::Executor ex, const ProcessStamp& stamp);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // Returns once the process has ended. Cancellable.
    rt::Task<void> wait();
    bool ended() const;

private:
    struct State;
    explicit ProcessWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnel::platform

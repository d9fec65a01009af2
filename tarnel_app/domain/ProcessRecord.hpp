#pragma once
// The record of a process the service started in a folder of its own (a
// dedicated server's root, a game's instance folder), as `process.json`: the
// process id, its start time as the system gives it, when it was started,
// the boot it runs in and the program files it may run. Written when the
// process starts and removed when it has ended, so that a service started
// again after it was killed (or after it stopped and left a game running)
// knows the process that still runs in the folder. Blocking (run on the
// blocking pool).
//
// A record is believed only when it is proven now, by the one check below
// (`live_process_blocking`), which every reader goes through and which
// `signal_recorded_group_blocking` (a server) and
// `signal_recorded_game_blocking` (a game) repeat before any signal. Proven means:
// - the file reads: a regular file (not a link, not a folder) of at most
//   4 KiB, in the record's form;
// - its process id is above 1 (not init, nor "every process");
// - it was written on this boot;
// - the process runs with the recorded start time;
// - a server's process leads a process group of its own (a game runs in the
//   service's group);
// - the process works in the folder: its working directory is the folder or
//   one below it;
// - it runs one of the recorded programs: the one it ran when it was
//   recorded, or the Java it was started with (a wrapper command that starts
//   the Java ends as that Java).
// A record written before the boot and the programs were recorded (it has
// neither) is proven by the rest. A record that fails any step is stale: it
// is removed, with a warning that says why unless its process has simply
// ended, and nothing is signalled.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::domain {

struct ProcessRecord {
    platform::ProcessStamp stamp;
    std::chrono::system_clock::time_point started_at;
    // None in a record written before boots were recorded.
    std::optional<std::string> boot;
    std::vector<platform::ProgramFile> programs;
};

std::filesystem::path process_record_path(const std::filesystem::path& folder);

// Records the running process `pid`, started with `program` (the Java the
// service ran, directly or through a wrapper): its stamp, this boot, and the
// program it runs now beside `program`. A process that has already ended is
// not recorded.
Result<void> record_process_blocking(const std::filesystem::path& folder, std::uint32_t pid,
                                     std::chrono::system_clock::time_point started_at,
                                     const std::filesystem::path& program);
// Writes `record` as it is.
Result<void> write_process_record_blocking(const std::filesystem::path& folder, const ProcessRecord& record);
// Removes the record when it names `pid` (a newer run's record stays).
void remove_process_record_blocking(const std::filesystem::path& folder, std::uint32_t pid);
// What a record may name: a dedicated server leads a process group of its
// own (its stop and its kill signal the group); a game runs in the service's.
enum class RecordedProcess { GroupLeader, GroupMember };
// The recorded process when the record is proven (see above); a stale record
// is removed.
std::optional<ProcessRecord> live_process_blocking(const std::filesystem::path& folder,
                                                   RecordedProcess kind = RecordedProcess::GroupLeader);
// Sends `signal` to the process group of the server recorded in `folder`,
// once the record is proven again and still names `stamp` (the process the
// caller took over). Refused (an error, nothing sent) when the record is
// stale (it is removed) or names another process; a process that has ended
// gets nothing and is no error.
Result<void> signal_recorded_group_blocking(const std::filesystem::path& folder, const platform::ProcessStamp& stamp,
                                            platform::Signal signal);
// The same for a game recorded in `folder`: once its record is proven again
// (as a process of the service's group) and still names `stamp`, `signal`
// goes to that process alone.
Result<void> signal_recorded_game_blocking(const std::filesystem::path& folder, const platform::ProcessStamp& stamp,
                                           platform::Signal signal);

}  // namespace tarnel::domain

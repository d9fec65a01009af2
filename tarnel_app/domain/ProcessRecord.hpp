#pragma once
// The record of a process the service started in a folder of its own (a
// dedicated server's root, a game's instance folder), as `process.json`: the
// process id, its start time as the system gives it, and when it was started.
// Written when the process starts and removed when it has ended, so that a
// service started again after it was killed (or after it stopped and left a
// game running) knows the process that still runs in the folder. Blocking
// (run on the blocking pool).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/Process.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::domain {

struct ProcessRecord {
    platform::ProcessStamp stamp;
    std::chrono::system_clock::time_point started_at;
};

std::filesystem::path process_record_path(const std::filesystem::path& folder);

Result<void> write_process_record_blocking(const std::filesystem::path& folder, const ProcessRecord& record);
// Removes the record when it names `pid` (a newer run's record stays).
void remove_process_record_blocking(const std::filesystem::path& folder, std::uint32_t pid);
// What a record may name: a dedicated server leads a process group of its
// own (its stop and its kill signal the group); a game runs in the service's.
enum class RecordedProcess { GroupLeader, GroupMember };
// The recorded process when it still runs. A record of a process that has
// ended is removed; a damaged one is removed with a warning, as is one that
// names no process this service started: an id of 1 or less, or (for a group
// leader) a process with the recorded start time that leads no group of its own.
std::optional<ProcessRecord> live_process_blocking(const std::filesystem::path& folder,
                                                   RecordedProcess kind = RecordedProcess::GroupLeader);

}  // namespace tarnel::domain

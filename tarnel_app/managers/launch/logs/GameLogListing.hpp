#pragma once
// Listing the game logs of an instance. The listing comes from `game_logs`;
// when an instance has no log in memory, its stored log files are registered
// first, each as a closed log under a new id, which is read (parsed like live
// output) only when it is streamed or searched. One loading runs at a time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::launch {

struct GameLogEntry {
    GameLogId id = 0;
    InstanceId instance_id;
    bool active = false;
    LocalTime timestamp;
    // The size of the log's file; only for a closed log whose file could be examined.
    std::optional<std::uint64_t> file_size;
};
TARNEL_DESCRIBE_STRUCT(GameLogEntry, (), (id, instance_id, active, timestamp, file_size))

// Sorted by id; never fails (problems are logged).
rt::Task<std::vector<GameLogEntry>> get_logs(LaunchManagerRef self, InstanceId instance);

// The logs of `instance` in memory, sorted by id; `logs_path` none: no sizes.
rt::Task<std::vector<GameLogEntry>> read_logs_from_memory(LaunchManagerRef self, InstanceId instance,
                                                          std::optional<std::filesystem::path> logs_path);

// The local start time a stored log file's name carries
// ("%Y-%m-%d_%H-%M-%S.log"); none when the name is not such a time or the time
// is missing or ambiguous in the local time zone.
std::optional<LocalTime> parse_log_file_name(std::string_view name);

}  // namespace tarnel::launch

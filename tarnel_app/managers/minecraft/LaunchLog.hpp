#pragma once
// Where the installation of one game run records its own messages: the run's
// log file and, when present, its live game log.

#include <functional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::minecraft {

struct LaunchLog {
    // Writes the text to the run's log file, completely.
    std::function<Result<void>(std::string_view text)> write_file;
    // Appends a launcher message to the live game log and wakes its watchers; may be empty.
    std::function<void(std::string_view message)> append_system_message;
};

// One log4j XML event of the logger "VEXLAR" at INFO, stamped now.
std::string format_message_as_log4j_event(std::string_view message);

// Records `message` in the launch log (game log first, then the file).
Result<void> record(const LaunchLog* log, std::string_view message);

}  // namespace tarnel::minecraft

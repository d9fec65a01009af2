#pragma once
// Start-up of logging: one file per run in `__vxl_logs__` under the runtime
// directory, old files pruned, the filter taken from the environment or the
// built-in list.

#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::log {

inline constexpr std::string_view kLogFilterEnv = "TARNEL_LOG";
inline constexpr std::string_view kLogDirName = "__vxl_logs__";
inline constexpr std::size_t kKeptLogFiles = 10;

// Prepares the log directory, prunes old files, chooses the filter (the
// variable `env_var_name` when set and valid UTF-8, else the built-in list),
// opens "<local time>.log" for appending and installs the logger. Prints the
// informational lines on standard output. Errors are fatal for start-up.
Result<LogGuard> setup_logger(const std::filesystem::path& runtime_path,
                              std::string_view env_var_name = kLogFilterEnv);

// The built-in directive list, joined by ",".
std::string generate_logs_filters();

}  // namespace tarnel::log

#pragma once
// The console of a server run: the newest lines of its process, kept in a
// change-notifying cell under the run number in the manager's console map,
// and what the console and metrics streams send. The buffer is bounded in
// lines (past 10000 it is cut to the newest 5000) and in the bytes of its
// frame (past 4 MiB it is cut to the newest lines within 2 MiB), so a console
// frame never exceeds 4 MiB and a few bytes; a frame carries the whole buffer.

#include <chrono>
#include <optional>
#include <string>

#include "tarnel_app/managers/server/ServerManager.hpp"

namespace tarnel::server {

inline constexpr std::size_t kConsoleMaxLines = 10000;
inline constexpr std::size_t kConsoleKeptLines = 5000;
inline constexpr std::size_t kConsoleMaxBytes = std::size_t{4} << 20;
inline constexpr std::size_t kConsoleKeptBytes = std::size_t{2} << 20;

// Appends one line, cutting the buffer when it grows past either maximum
// (oldest lines first; the newest line always stays).
void append_line(ConsoleBuffer& buffer, std::string line);

// Removes the console of `previous` (closing it for its readers once no task
// writes it) and registers an empty one under `run`.
rt::Task<ConsoleSender> open_console(ServerManager& manager, RunId run, std::optional<RunId> previous);
// Appends the lines of the queue until every sender is gone.
rt::Task<void> console_task(ConsoleLineReceiver lines, ConsoleSender console);
// One line of the service's own into the console of `run`, when it still exists.
rt::Task<void> append_console_line(ServerManager& manager, RunId run, std::string line);

// The console of the running server or of its last run: "Server not found",
// "Server not running" when it has none.
rt::Task<Result<rt::Watch<ConsoleBuffer>::Receiver>> subscribe_console(ServerManagerRef self, ServerId id);
// The whole buffer as a compact JSON array of strings.
std::string console_frame(const ConsoleBuffer& buffer);
// The next frame of a console stream: the current buffer at once the first
// time, then after each change (bursts coalesce); none once the console closed.
rt::Task<std::optional<std::string>> next_console_frame(rt::Watch<ConsoleBuffer>::Receiver& console, bool first);

struct ServerMetrics {
    float cpu_percent = 0;
    std::int32_t memory_mb = 0;
    std::int32_t uptime_seconds = 0;
};
BOOST_DESCRIBE_STRUCT(ServerMetrics, (), (cpu_percent, memory_mb, uptime_seconds))
TARNEL_SERDE_CONFIG(ServerMetrics, c) { c.rename_all(serde::Case::Camel); }
// "Server not found"; none when the server does not run or its process is gone.
rt::Task<Result<std::optional<ServerMetrics>>> get_server_metrics(ServerManagerRef self, ServerId id);
// {"cpuPercent":..,"memoryMb":..,"uptimeSeconds":..}; a CPU figure that is not finite is null.
std::string metrics_frame(const ServerMetrics& metrics);
// The next frame of a metrics stream after `interval`; none when the stream ends.
rt::Task<std::optional<std::string>> next_metrics_frame(ServerManagerRef self, ServerId id,
                                                        std::chrono::steady_clock::duration interval);

}  // namespace tarnel::server

/*
 * Keeps a bounded console text for each run and turns it, and the process figures, into JSON
 * frames. Lines arrive through console_task or append_console_line, and both change the buffer
 * with append_line inside send_modify. Readers get a Receiver from subscribe_console and wait in
 * next_console_frame. Consoles are keyed by run in manager.consoles, so a restart gets a buffer of
 * its own. Metrics take no part in this channel: they are polled, one frame per interval.
 */
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"

#include <cmath>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Format.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::server {
namespace {

// The bytes of the line in a frame: as a JSON string, and its comma.
std::size_t frame_weight(std::string_view line) {
    // Measures the escaped text, not the raw one: ab weighs 5, two letters, two quotes and a
    // comma, and a line with quotes or control characters weighs more.
    std::string text;
    serde::append_json_string(text, line);
    return text.size() + 1;
}

}  // namespace

void append_line(ConsoleBuffer& buffer, std::string line) {
    auto& lines = buffer.lines;
    // Weighed before the next line moves the text away. frame_bytes must stay the sum of the
    // weights of all lines held.
    buffer.frame_bytes += frame_weight(line);
    lines.push_back(std::move(line));
    std::size_t cut = 0;  // oldest lines to remove
    // Cuts down to the kept count, not just below the maximum, so trimming happens in batches. If
    // the maximum were 5 and the kept count 3, the sixth line would remove 3.
    if (lines.size() > kConsoleMaxLines) cut = lines.size() - kConsoleKeptLines;
    if (buffer.frame_bytes > kConsoleMaxBytes) {
        // The newest lines that fit the kept bytes, at least the newest one.
        std::size_t kept_bytes = 0, kept = 0;
        // Walks back from the newest line. The kept > 0 test lets one line stay even if it alone
        // exceeds the limit.
        while (kept < lines.size()) {
            const std::size_t weight = frame_weight(lines[lines.size() - 1 - kept]);
            if (kept > 0 && kept_bytes + weight > kConsoleKeptBytes) break;
            kept_bytes += weight;
            ++kept;
        }
        cut = std::max(cut, lines.size() - kept);
    }
    if (cut == 0) return;
    // Has to run before the erase, while the removed lines can still be weighed.
    for (std::size_t i = 0; i < cut; ++i) buffer.frame_bytes -= frame_weight(lines[i]);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(cut));
}

rt::Task<ConsoleSender> open_console(ServerManager& manager, RunId run, std::optional<RunId> previous) {
    auto console = std::make_shared<rt::Watch<ConsoleBuffer>::Sender>(rt::Watch<ConsoleBuffer>::channel({}).first);
    auto consoles = co_await manager.consoles.write();
    // Only the map's entry goes; the console itself lives on while a console_task still holds its
    // shared pointer.
    if (previous) consoles->erase(*previous);
    consoles->insert_or_assign(run, console);
    co_return console;
}

rt::Task<void> console_task(ConsoleLineReceiver lines, ConsoleSender console) {
    while (auto line = co_await lines.recv())
        console->send_modify([&](ConsoleBuffer& buffer) { append_line(buffer, std::move(*line)); });
}

rt::Task<void> append_console_line(ServerManager& manager, RunId run, std::string line) {
    // A read lock is enough, as the map does not change and the buffer is altered through its
    // sender. A line for an unknown run is dropped.
    auto consoles = co_await manager.consoles.read();
    auto it = consoles->find(run);
    if (it != consoles->end())
        it->second->send_modify([&](ConsoleBuffer& buffer) { append_line(buffer, std::move(line)); });
}

rt::Task<Result<rt::Watch<ConsoleBuffer>::Receiver>> subscribe_console(ServerManagerRef self, ServerId id) {
    auto servers = co_await self->servers.read();
    auto it = servers->find(id);
    if (it == servers->end()) co_return Error::msg("Server not found");
    // A running server's own run takes precedence; otherwise the remembered run keeps its last
    // output readable, as long as its console is still in the map.
    std::optional<RunId> run = it->second.console_run;
    if (const auto* running = std::get_if<Running>(&it->second.state)) run = running->run;
    if (!run) co_return Error::msg("Server not running");
    auto consoles = co_await self->consoles.read();
    auto found = consoles->find(*run);
    if (found == consoles->end()) co_return Error::msg("Server not running");
    co_return found->second->subscribe();
}

std::string console_frame(const ConsoleBuffer& buffer) { return serde::to_string(buffer.lines); }

rt::Task<std::optional<std::string>> next_console_frame(rt::Watch<ConsoleBuffer>::Receiver& console, bool first) {
    // The first call answers at once with the present text. Later calls wait for a change, and
    // each frame holds the whole buffer, so several quick lines may share one frame.
    if (!first) {
        auto changed = co_await console.changed();
        if (!changed.ok()) co_return std::nullopt;
    }
    co_return console_frame(console.borrow_and_update());
}

rt::Task<Result<std::optional<ServerMetrics>>> get_server_metrics(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    std::optional<system_info::ProcessMetrics> figures;
    {
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it == servers->end()) co_return Error::msg("Server not found");
        if (const auto* running = std::get_if<Running>(&it->second.state))
            figures = co_await system_info::get_process_metrics(app->system_info_manager(app), running->pid);
    }
    std::int64_t uptime = 0;
    {
        // Looked up again because the lock was released and the server may have stopped or gone
        // meanwhile.
        auto servers = co_await manager.servers.read();
        auto it = servers->find(id);
        if (it == servers->end()) co_return Error::msg("Server not found");
        if (const auto* running = std::get_if<Running>(&it->second.state))
            uptime = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - running->started_at).count();
    }
    if (!figures) co_return std::optional<ServerMetrics>{};
    // Whole mebibytes, rounded down: 1572864 bytes give 1.
    co_return ServerMetrics{figures->cpu_percent, static_cast<std::int32_t>(figures->resident_bytes / 1048576),
                            static_cast<std::int32_t>(uptime)};
}

std::string metrics_frame(const ServerMetrics& metrics) {
    Json frame = Json::object();
    const double cpu = metrics.cpu_percent;
    // JSON has no NaN or infinity, so such a figure is sent as null.
    frame["cpuPercent"] = std::isfinite(cpu) ? Json(cpu) : Json(nullptr);
    frame["memoryMb"] = metrics.memory_mb;
    frame["uptimeSeconds"] = metrics.uptime_seconds;
    return frame.dump();
}

rt::Task<std::optional<std::string>> next_metrics_frame(ServerManagerRef self, ServerId id,
                                                        std::chrono::steady_clock::duration interval) {
    // Sleeps first, so even the first frame comes one interval late. An error or a server without
    // figures gives nullopt.
    co_await rt::sleep(interval);
    auto metrics = co_await get_server_metrics(self, id);
    if (!metrics.ok() || !*metrics) co_return std::nullopt;
    co_return metrics_frame(**metrics);
}

}  // namespace tarnel::server

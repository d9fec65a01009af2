#include "tarnel_app/managers/launch/Supervision.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/launch/logs/LogProcessor.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::launch {
namespace {

namespace asio = boost::asio;
constexpr std::string_view kSupervisionLog = "tarnel_app::managers::instance::run";

// One piece of output as read (1 to kReadBytes bytes) and the stream it came from.
struct Chunk {
    LogSourceKind kind;
    std::vector<std::uint8_t> bytes;
};
using Chunks = rt::Mpsc<Chunk>;
// A read takes what the pipe holds up to this: output that comes faster than
// it is shown then goes on in larger pieces, so that the capture catches up
// after a pause instead of trailing the game by what the buffers hold.
constexpr std::size_t kReadBytes = 8 << 10;
// Room for 128 chunks of each stream (up to 2 MiB together).
constexpr std::size_t kChunkCapacity = 256;
// Queued chunks of one stream are handled together up to this.
constexpr std::size_t kJoinedBytes = 256 << 10;
// How long held plain text (an entry that more stack-trace lines may join, an
// unfinished line) waits for more output before it is shown.
constexpr auto kHeldTextWait = std::chrono::milliseconds(200);

rt::Task<void> read_pipe(std::unique_ptr<Pipe> pipe, Chunks::Sender tx, LogSourceKind kind) {
    std::vector<std::uint8_t> buf(kReadBytes);
    for (;;) {
        auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        if (n > 0) {
            Chunk chunk{kind, std::vector<std::uint8_t>(buf.begin(), buf.begin() + n)};
            auto sending = tx.send(std::move(chunk));
            auto sent = co_await std::move(sending);
            if (!sent.ok()) {
                TLOG_ERROR(kSupervisionLog, "Failed to send data through channel: {}", sent.error().display());
                co_return;
            }
            TLOG_TRACE(kSupervisionLog, "Got log event from pipe");
        }
        if (ec == asio::error::eof) {
            TLOG_TRACE(kSupervisionLog, "Got EOF from pipe");
            co_return;
        }
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) {
            TLOG_ERROR(kSupervisionLog, "Failed to read from pipe: {}", ec.message());
            co_return;
        }
    }
}

// Records the next chunk, or the end, before returning: a chunk is never lost
// when a timer wins the race at the same moment.
rt::Task<void> recv_arm(Chunks::Receiver& rx, std::optional<Chunk>& chunk, bool& ended) {
    auto got = co_await rx.recv();
    if (got) chunk = std::move(got);
    else ended = true;
}

// What the capture learnt of the output, for the end of the game.
struct OutputSeen {
    bool game_logged = false;
    std::string tail;

    void note(const Chunk& chunk) {
        tail.append(chunk.bytes.begin(), chunk.bytes.end());
        if (tail.size() <= GameEnd::kOutputTailBytes) return;
        // Past the bound: from the first line that starts within the last bytes.
        const std::size_t keep_from = tail.size() - GameEnd::kOutputTailBytes;
        const std::size_t line = tail.find('\n', keep_from);
        tail.erase(0, line == std::string::npos ? keep_from : line + 1);
    }
};

rt::Task<void> process_logs(std::unique_ptr<Pipe> out, std::unique_ptr<Pipe> err, GameLogSender log,
                            std::shared_ptr<LogFile> file, std::shared_ptr<OutputSeen> seen) {
    auto [tx, rx] = Chunks::channel(kChunkCapacity);
    rt::TaskGroup readers;
    readers.spawn(read_pipe(std::move(out), tx, LogSourceKind::StdOut), "read_pipe stdout");
    readers.spawn(read_pipe(std::move(err), std::move(tx), LogSourceKind::StdErr), "read_pipe stderr");
    LogProcessor stdout_processor(LogSourceKind::StdOut, log);
    LogProcessor stderr_processor(LogSourceKind::StdErr, log);
    // A capture cut short by the drain limit still shows what it holds.
    struct FinishAtEnd {
        LogProcessor& out;
        LogProcessor& err;
        ~FinishAtEnd() {
            out.finish();
            err.finish();
        }
    } finish_at_end{stdout_processor, stderr_processor};
    auto handle = [&](const Chunk& chunk) {
        seen->note(chunk);
        const bool is_out = chunk.kind == LogSourceKind::StdOut;
        auto& processor = is_out ? stdout_processor : stderr_processor;
        auto done = processor.process_data(chunk.bytes, file.get());
        if (!done.ok())
            TLOG_ERROR(kSupervisionLog, "Failed to process {} data: {}", is_out ? "stdout" : "stderr", done.error().display());
        seen->game_logged = seen->game_logged || processor.saw_game_log();
    };
    for (bool ended = false; !ended;) {
        std::optional<Chunk> chunk;
        auto receiving = recv_arm(rx, chunk, ended);
        if (stdout_processor.holds_text() || stderr_processor.holds_text()) {
            // Held text that nothing follows (the end of a stack trace, a prompt) is shown after a short wait.
            auto first = co_await rt::race(std::move(receiving), rt::sleep(kHeldTextWait));
            (void)first;
            if (!chunk && !ended) {
                stdout_processor.flush_held();
                stderr_processor.flush_held();
            }
        } else {
            co_await std::move(receiving);
        }
        if (!chunk) continue;
        // What else is queued goes with it, joined while it comes from the
        // same stream: output that comes faster than it is shown then costs
        // a turn of this loop per batch, not per read.
        for (std::optional<Chunk> next; chunk->bytes.size() < kJoinedBytes && (next = rx.try_recv());) {
            if (next->kind == chunk->kind) {
                chunk->bytes.insert(chunk->bytes.end(), next->bytes.begin(), next->bytes.end());
                continue;
            }
            handle(*chunk);
            chunk = std::move(next);
        }
        handle(*chunk);
    }
    // The last entry of each stream goes on now (its last line may lack its line feed).
    stdout_processor.finish();
    stderr_processor.finish();
    seen->game_logged = stdout_processor.saw_game_log() || stderr_processor.saw_game_log();
    co_await readers.wait();
    TLOG_DEBUG(kSupervisionLog, "Instance read logs");
}

rt::Task<void> add_playtime(AppHandle app, InstanceId id, std::chrono::system_clock::time_point& mark) {
    const auto now = std::chrono::system_clock::now();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - mark).count();
    mark = now;
    const auto seconds = static_cast<std::uint32_t>(std::clamp<std::int64_t>(secs, 0, UINT32_MAX));
    auto updated = co_await update_playtime(app->instance_manager(app), id, seconds);
    if (!updated.ok())
        TLOG_EVENT_ERROR(kSupervisionLog, {log::msg("error updating instance playtime"), {"error", updated.error().display_chain()}});
}

// The arms record what happened before returning, so an outcome is never lost
// when another arm wins the race at the same moment.
rt::Task<void> wait_arm(ChildProcess& process, bool& exited) {
    auto waited = co_await process.wait();
    (void)waited;
    exited = true;
    TLOG_DEBUG(kSupervisionLog, "Instance waited");
}

rt::Task<void> kill_arm(domain::KillChannel::Receiver& kill, bool& requested) {
    co_await kill.recv();
    requested = true;
    TLOG_DEBUG(kSupervisionLog, "Instance killed");
}

}  // namespace

std::string GameEnd::last_lines() const {
    TerminalFilter filter;
    std::string shown;
    filter.feed(output_tail, shown);
    shown += filter.finish();
    std::string_view rest = text::trim(shown);
    std::vector<std::string_view> lines;  // the last first
    std::size_t bytes = 0;
    while (!rest.empty() && lines.size() < kQuotedLines) {
        const std::size_t feed = rest.rfind('\n');
        const std::string_view line = text::trim(feed == std::string_view::npos ? rest : rest.substr(feed + 1));
        rest = feed == std::string_view::npos ? std::string_view() : text::trim(rest.substr(0, feed));
        if (line.empty()) continue;
        const std::size_t cost = line.size() + (lines.empty() ? 0 : 1);
        if (bytes + cost > kQuotedBytes) {
            if (!lines.empty()) break;
            // One line longer than the quote: its end, from the start of a character.
            std::size_t from = line.size() - kQuotedBytes;
            while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
            lines.push_back(line.substr(from));
            break;
        }
        bytes += cost;
        lines.push_back(line);
    }
    std::string out;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!out.empty()) out += '\n';
        out += *it;
    }
    return out;
}

rt::Task<GameEnd> supervise(AppHandle app, InstanceId id, SupervisedGame game) {
    const auto timings = app->launch_manager(app)->timings();
    ChildProcess& process = *game.process;
    rt::TaskGroup capture;
    auto seen = std::make_shared<OutputSeen>();
    capture.spawn(process_logs(std::move(game.out), std::move(game.err), game.log, game.file, seen), "process_logs");

    // Play time is added between the waits, never inside them, so no update
    // is ever abandoned halfway.
    bool exited = false, killed = false;
    for (;;) {
        auto watch_exit = wait_arm(process, exited);
        auto watch_kill = kill_arm(*game.kill, killed);
        auto exit_or_kill = rt::race(std::move(watch_exit), std::move(watch_kill));
        auto interval = rt::sleep(timings.playtime_interval);
        auto first = co_await rt::race(std::move(exit_or_kill), std::move(interval));
        (void)first;
        if (exited || killed) break;
        co_await add_playtime(app, id, game.mark);
    }
    if (killed && !exited) {
        auto signalled = process.kill();
        if (signalled.ok()) {
            auto waited = co_await process.wait();
            if (!waited.ok()) signalled = std::move(waited).error();
        }
        if (!signalled.ok())
            TLOG_WARN(kSupervisionLog, "Failed to kill child process for instance {}: {}", id.value, signalled.error().debug());
    }
    TLOG_DEBUG(kSupervisionLog, "Instance exited");

    // What the game wrote last (a crash report) is still in the pipes.
    auto captured = capture.wait();
    auto drained = co_await rt::with_timeout(std::move(captured), timings.drain_limit);
    if (!drained.ok()) {
        capture.cancel();
        co_await capture.wait();
    }

    co_await add_playtime(app, id, game.mark);

    auto status = co_await process.wait();
    game.kill->close();
    GameEnd end{std::nullopt, killed, seen->game_logged, std::move(seen->tail)};
    if (!status.ok()) co_return end;
    end.status = status.value();
    auto written = record_message(game.log, game.file.get(), status.value().display());
    (void)written;
    co_return end;
}

}  // namespace tarnel::launch

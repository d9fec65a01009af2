/*
 * Runs a dedicated server as an operating-system process and follows it to its end with detached
 * coroutines that share queues and an exit latch. A start builds the argument list, spawns the
 * child, and hands its input, each output pipe and the child itself to separate tasks; an adopted
 * process gets just a watch on its end. Output flows through a line splitter into a bounded
 * console queue, commands flow the other way, and a kill request races the process's own end. Then
 * the kill queue is closed, the process record removed and the latch set, in that order.
 */
#include "tarnel_app/managers/server/ServerProcess.hpp"

#include <cstdint>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/write.hpp>

#include "platform/ChildProcess.hpp"
#include "platform/PipeLines.hpp"
#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_core/text/ShellWords.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::server {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::ChildProcess;

constexpr std::string_view kProcessLog = "tarnel_app::managers::server::local";
constexpr std::size_t kCommandQueue = 64;
constexpr std::size_t kReadLimit = 64 << 10;  // bytes looked through for a line end at once
constexpr std::string_view kCutNote = " [\u2026 line cut]";


rt::Task<void> stdin_writer(std::unique_ptr<ChildProcess::InputPipe> pipe, rt::Mpsc<std::string>::Receiver commands) {
    while (auto command = co_await commands.recv()) {
        std::string line = std::move(*command);
        if (line.empty() || line.back() != '\n') line.push_back('\n');
        // async_write goes on until the whole line is written or an error occurs, and as_tuple
        // returns that error as a value instead of throwing. The buffer only points at the bytes
        // of `line`, which must stay in place during the wait.
        auto [ec, n] = co_await asio::async_write(*pipe, asio::buffer(line), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            TLOG_ERROR(kProcessLog, "Failed to write to server stdin: {}", ec.message());
            break;
        }
    }
    // After a failed write senders may still exist; closing makes their sends fail rather than
    // wait in a queue that has no reader.
    commands.close();
    // Dropping the pipe closes the child's input.
}

// Where a line longer than the buffer may be cut: never inside the bytes of
// one character (a sequence cut short at the end stays for the next part).
std::size_t character_boundary(std::string_view s) {
    const std::size_t n = s.size();
    // Walks back to the last byte that starts a character and compares the length it announces
    // with the bytes present. Text ending in E2 80 stops at back = 2 with length 3, so the cut is
    // n - 2; with E2 80 A6 back reaches 3, the character is complete and n is returned.
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// Lines into the console queue, never holding the pipe up for long (see
// `console_line_queue`). Once the console is gone, lines are dropped.
class ConsoleFeed {
public:
    explicit ConsoleFeed(ConsoleLineSender queue) : queue_(std::move(queue)) {}

    // Tries without waiting, then waits once up to kConsoleQueueWait, and after a timeout stops
    // waiting until the queue has room again. The timeout sets left_out_ to 1; four more lines
    // that meet a full queue make it 5; the next one that finds room first sends a note saying 5,
    // then is tried itself.
    rt::Task<void> put(std::string line) {
        if (closed_) co_return;
        if (left_out_ > 0) {
            auto noted = queue_.try_send("[Vexlar] " + std::to_string(left_out_) +
                                         " lines of server output were left out of the console");
            if (!noted.ok()) {
                if (noted.error().is<rt::ChannelFull>()) ++left_out_;
                else closed_ = true;
                co_return;
            }
            left_out_ = 0;
        }
        auto tried = queue_.try_send(line);
        if (tried.ok()) co_return;
        if (!tried.error().is<rt::ChannelFull>()) {
            closed_ = true;
            co_return;
        }
        auto sending = rt::with_timeout(queue_.send(std::move(line)), kConsoleQueueWait);
        auto sent = co_await std::move(sending);
        if (sent.ok()) co_return;
        if (sent.error().is<rt::TimeoutError>()) left_out_ = 1;
        else closed_ = true;
    }

private:
    ConsoleLineSender queue_;
    std::size_t left_out_ = 0;
    // Never goes back to false: once set, put() returns at once, so the readers go on emptying
    // their pipes and the child does not block on its output.
    bool closed_ = false;
};

// Lines without their line feed (and a carriage return before it); the last
// line counts without one. Bytes that are not UTF-8 become U+FFFD; a line
// longer than the console's limit is cut, and the rest of it skipped. Reads
// until the end of the stream or a read error.
rt::Task<void> line_reader(std::unique_ptr<ChildProcess::Pipe> pipe, ConsoleLineSender console, std::string prefix) {
    platform::PipeLines lines(*pipe, kReadLimit);
    ConsoleFeed feed(std::move(console));
    bool in_cut_line = false;  // the rest of a line already shown cut
    for (;;) {
        auto reading = lines.next();
        const auto piece = co_await std::move(reading);
        if (piece.last() && piece.text.empty()) break;
        // A 150,000-byte line may come as pieces of 65,536, 65,536 and 18,928 bytes: the first is
        // shown cut, the second keeps the flag because it is full again, and the third holds the
        // line's end and clears it, so the piece after it is shown as a new line.
        if (in_cut_line) {
            in_cut_line = piece.full();
            if (piece.last()) break;
            continue;
        }
        std::string_view text = piece.text;
        // In a full piece a trailing carriage return is a byte in the middle of a line, so it is
        // removed only where the line really ends.
        if (!piece.full() && text.ends_with('\r')) text.remove_suffix(1);
        // The limit is measured on the raw bytes: 8,192 pass whole, 8,193 are cut. Prefix, note
        // and the three bytes of each U+FFFD come on top, so the queued string can be longer than
        // kConsoleLineLimit.
        const bool cut = piece.full() || text.size() > kConsoleLineLimit;
        std::string line(text.substr(0, kConsoleLineLimit));
        // Has to come before utf8_lossy, which would otherwise turn a character split at the limit
        // into U+FFFD.
        if (cut) line.erase(character_boundary(line));
        line = prefix + text::utf8_lossy(line);
        if (cut) line += kCutNote;
        auto putting = feed.put(std::move(line));
        co_await std::move(putting);
        in_cut_line = piece.full();
        if (piece.last()) break;
    }
}

rt::Task<void> forget_process(fs::path server_root, std::uint32_t pid) {
    auto removing = [server_root, pid] { domain::remove_process_record_blocking(server_root, pid); };
    co_await rt::spawn_blocking(std::move(removing));
}

rt::Task<void> exit_waiter(std::unique_ptr<ChildProcess> child, rt::Mpsc<Unit>::Receiver kill_rx, ConsoleLineSender console,
                           ExitLatch exit, fs::path server_root, std::uint32_t pid) {
    ConsoleFeed feed(std::move(console));
    // recv() also completes when every sender is gone, and its value is not looked at, so a
    // dropped handle ends in the kill branch just as a request does. The second wait() there
    // collects the killed child.
    auto outcome = co_await rt::race(kill_rx.recv(), child->wait());
    if (outcome.index() == 0) {
        TLOG_INFO(kProcessLog, "Kill signal received, terminating server process");
        (void)child->kill();
        (void)co_await child->wait();
    } else if (auto& status = std::get<1>(outcome); status.ok()) {
        TLOG_INFO(kProcessLog, "Server process exited with status: {}", status->display());
        auto putting = feed.put("[Vexlar] Server process exited: " + status->display());
        co_await std::move(putting);
    } else {
        TLOG_ERROR(kProcessLog, "Error waiting for server process: {}", status.error().display());
        auto putting = feed.put("[Vexlar] Error waiting for server process: " + status.error().display());
        co_await std::move(putting);
    }
    child.reset();  // reaped
    // Refuse kills before the latch reports the end: a kill sent after the
    // exit fails instead of queueing for a waiter that is gone.
    kill_rx.close();
    // Awaited before the latch is set, so that whoever the latch releases no longer meets the
    // record of this run.
    co_await forget_process(std::move(server_root), pid);
    exit.set();
}

// The group of an adopted process, signalled only once its record is proven again.
rt::Task<Result<void>> signal_adopted(fs::path server_root, platform::ProcessStamp stamp, platform::Signal signal) {
    auto signalling = [server_root = std::move(server_root), stamp, signal] {
        return domain::signal_recorded_group_blocking(server_root, stamp, signal);
    };
    co_return co_await rt::spawn_blocking(std::move(signalling));
}

// The end of a process this run did not start: a kill request (or the handle
// dropped) kills its group, and its end is awaited; a process whose record no
// longer proves it is let go unsignalled, as one that has ended.
rt::Task<void> adopted_waiter(std::unique_ptr<platform::ProcessWatch> watch, platform::ProcessStamp stamp,
                              rt::Mpsc<Unit>::Receiver kill_rx, ExitLatch exit, fs::path server_root) {
    auto outcome = co_await rt::race(kill_rx.recv(), watch->wait());
    if (outcome.index() == 0) {
        TLOG_INFO(kProcessLog, "Kill signal received, terminating server process group {}", stamp.pid);
        bool signalled = true;
        if (!watch->ended()) {
            auto killing = signal_adopted(server_root, stamp, platform::Signal::Kill);
            if (auto killed = co_await std::move(killing); !killed.ok()) {
                TLOG_WARN(kProcessLog, "Server process {}: {}", stamp.pid, killed.error().display());
                signalled = false;
            }
        }
        // After a refused signal nothing has told the process to end, so this wait could last
        // without bound. Skipping it means that the latch of an adopted server can be set while a
        // process with that pid still exists.
        if (signalled) co_await watch->wait();
    } else {
        TLOG_INFO(kProcessLog, "Server process {} started by an earlier run of the service has ended", stamp.pid);
    }
    kill_rx.close();
    co_await forget_process(std::move(server_root), stamp.pid);
    exit.set();
}

}  // namespace

ExitLatch::ExitLatch() : state_(std::make_shared<rt::Watch<bool>::Sender>(rt::Watch<bool>::channel(false).first)) {}

void ExitLatch::set() const {
    state_->send_modify([](bool& v) { v = true; });
}

bool ExitLatch::is_set() const { return state_->borrow(); }

// Subscribes before the first look at the value, so that a set() between the look and changed() is
// noticed. The coroutine refers to this latch object by pointer, so the object has to outlive the
// wait.
rt::Task<void> ExitLatch::wait() const {
    auto rx = state_->subscribe();
    while (!rx.borrow()) {
        auto changed = co_await rx.changed();
        if (!changed.ok()) co_return;
    }
}

rt::Task<bool> ExitLatch::wait_for(std::chrono::steady_clock::duration limit) const {
    auto waited = co_await rt::with_timeout(wait(), limit);
    co_return waited.ok();
}

std::pair<ConsoleLineSender, ConsoleLineReceiver> console_line_queue() {
    return rt::Mpsc<std::string>::channel(kConsoleQueueLines);
}

// The order matters to Java: what follows -jar or the main class goes to the server program, so
// JVM options are put in front and game arguments behind. With xmx 4096, xms 1024 and nothing
// configured the result is -Xmx4096m, -Xms1024m, -jar, the path of server.jar, nogui.
Result<std::vector<std::string>> server_arguments(const LaunchParams& params) {
    const auto& config = params.config;
    const fs::path data_dir = params.server_root / "server";
    std::vector<std::string> args{"-Xmx" + std::to_string(params.xmx) + "m", "-Xms" + std::to_string(params.xms) + "m"};
    args.insert(args.end(), config.extra_jvm_args.begin(), config.extra_jvm_args.end());
    if (!params.extra_java_args.empty())
        if (auto words = text::split_shell_words(params.extra_java_args))
            args.insert(args.end(), words->begin(), words->end());
    if (!config.main_class) {
        // An absolute jar_path replaces data_dir when joined with operator/. The first choice is
        // kept apart so that the error names it even after the fallback to server.jar has failed
        // too.
        const fs::path first = data_dir / config.jar_path.value_or("server.jar");
        fs::path jar = first;
        if (!exists_blocking(jar)) jar = data_dir / "server.jar";
        if (!exists_blocking(jar)) return Error::msg("Server jar not found at " + first.string());
        args.push_back("-jar");
        args.push_back(jar.string());
    } else {
        if (!config.classpath.empty()) {
            std::string joined;
            for (const auto& entry : config.classpath) joined += (joined.empty() ? "" : ":") + entry;
            args.push_back("-cp");
            args.push_back(std::move(joined));
        }
        args.push_back(*config.main_class);
    }
    args.insert(args.end(), config.extra_game_args.begin(), config.extra_game_args.end());
    args.push_back("nogui");
    return args;
}

// The steps that can fail come before the first rt::spawn, so an early return leaves no task
// running. The pipes are taken out of the child because the readers may still have output to drain
// after the exit waiter has released it.
Result<ServerHandle> start_local_server(const LaunchParams& params, RunId run, ConsoleLineSender console) {
    auto args = TRY(server_arguments(params));
    ChildProcess::Options options;
    options.cwd = params.server_root / "server";
    options.in = ChildProcess::Stdin::Pipe;
    options.group = ChildProcess::Group::Own;
    auto spawned = ChildProcess::spawn(rt::executor(), params.java, args, options);
    if (!spawned.ok()) return std::move(spawned).error().context("Failed to spawn server process");
    auto child = std::move(spawned).value();
    auto in = child->take_stdin();
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    if (!in) return Error::msg("Failed to take stdin");
    if (!out) return Error::msg("Failed to take stdout");
    if (!err) return Error::msg("Failed to take stderr");
    const std::uint32_t pid = child->id().value_or(0);
    TLOG_INFO(kProcessLog, "Server process started with PID {}", pid);

    auto [command_tx, command_rx] = rt::Mpsc<std::string>::channel(kCommandQueue);
    rt::spawn(stdin_writer(std::move(in), std::move(command_rx)), "server stdin writer");
    // Both readers get copies of the sender and the exit waiter the original, and nothing orders
    // the three among themselves: the exit message may reach the console before the last lines of
    // output.
    rt::spawn(line_reader(std::move(out), console, ""), "server stdout reader");
    rt::spawn(line_reader(std::move(err), console, "[STDERR] "), "server stderr reader");
    auto [kill_tx, kill_rx] = rt::Mpsc<Unit>::channel(1);
    ExitLatch exit;
    rt::spawn(exit_waiter(std::move(child), std::move(kill_rx), std::move(console), exit, params.server_root, pid),
              "server exit waiter");
    return ServerHandle{std::move(kill_tx), std::move(command_tx), exit, pid, run, Attachment::Child};
}

Result<ServerHandle> adopt_local_server(const platform::ProcessStamp& stamp, fs::path server_root, RunId run) {
    auto opened = platform::ProcessWatch::open(rt::executor(), stamp);
    if (!opened.ok()) return std::move(opened).error().context("Failed to watch server process " + std::to_string(stamp.pid));
    // Two layers: an error means that the watch could not be opened, an empty value that the
    // process is already gone.
    if (!*opened) return Error::msg("Server process " + std::to_string(stamp.pid) + " has ended");
    auto [command_tx, command_rx] = rt::Mpsc<std::string>::channel(1);
    command_rx.close();  // no console to write to
    auto [kill_tx, kill_rx] = rt::Mpsc<Unit>::channel(1);
    ExitLatch exit;
    rt::spawn(adopted_waiter(std::move(**opened), stamp, std::move(kill_rx), exit, server_root),
              "adopted server waiter");
    return ServerHandle{std::move(kill_tx), std::move(command_tx), exit, stamp.pid, run, Attachment::Adopted, stamp,
                        std::move(server_root)};
}

rt::Task<Result<void>> stop_process(const ServerHandle& handle) {
    if (handle.attachment == Attachment::Adopted) {
        if (handle.exit.is_set()) co_return Error::msg("Failed to send stop command to server");
        auto stopping = signal_adopted(handle.record_folder, handle.leader, platform::Signal::Terminate);
        if (auto sent = co_await std::move(stopping); !sent.ok()) {
            // The waiter's own kill is refused as well, and it lets the process go.
            (void)handle.kill_tx.try_send(Unit{});
            co_return std::move(sent).error().context("Failed to send stop command to server");
        }
        co_return ok();
    }
    auto sent = co_await handle.command_tx.send("stop");
    if (!sent.ok()) co_return Error::msg("Failed to send stop command to server");
    co_return ok();
}

rt::Task<Result<void>> kill_process(const ServerHandle& handle) {
    const Unit kill{};
    // Waits while an earlier kill has not been taken yet, and fails once the waiter has closed the
    // queue.
    auto sent = co_await handle.kill_tx.send(kill);
    if (!sent.ok()) co_return Error::msg("Failed to send kill signal to server");
    co_return ok();
}

rt::Task<Result<void>> send_command(const ServerHandle& handle, std::string command) {
    if (handle.attachment == Attachment::Adopted)
        co_return Error::msg("The server was started before the service restarted; its console takes no commands");
    auto sent = co_await handle.command_tx.send(std::move(command));
    if (!sent.ok()) co_return Error::msg("Failed to send command to server");
    co_return ok();
}

}  // namespace tarnel::server

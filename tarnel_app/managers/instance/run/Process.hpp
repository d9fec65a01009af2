#pragma once
// Child processes of a launch: the game (output piped, watched through a
// process file descriptor, so a kill can never reach a recycled pid) and the
// user's hooks (run to completion within a time limit). Also the POSIX shell
// word splitting of the commands users type.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/readable_pipe.hpp>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::instance_run {

// A raw wait status.
struct ExitStatus {
    int raw = 0;

    bool success() const;
    // "exit status: 0", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)".
    std::string display() const;
    // "ExitStatus(unix_wait_status(256))".
    std::string debug() const;
};

using Pipe = boost::asio::readable_pipe;

class ChildProcess {
public:
    enum class Stdin { Inherit, Null };

    // Starts `program` in `cwd` with the service's environment; standard
    // output and error piped. The error's text is the system's.
    static Result<std::unique_ptr<ChildProcess>> spawn(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       const std::filesystem::path& cwd, Stdin in);
    // A child that was not reaped is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // None once reaped.
    std::optional<std::uint32_t> id() const;
    std::unique_ptr<Pipe> take_stdout() { return std::move(out_); }
    std::unique_ptr<Pipe> take_stderr() { return std::move(err_); }

    // Waits for the exit and reaps; at once when already reaped. Cancellable.
    rt::Task<Result<ExitStatus>> wait();
    // SIGKILL unless reaped.
    Result<void> kill();
    bool reaped() const;

private:
    ChildProcess(pid_t pid, int pidfd);
    // Reaps without blocking; the status once reaped.
    Result<std::optional<ExitStatus>> try_reap();

    pid_t pid_;
    boost::asio::posix::stream_descriptor pidfd_;
    mutable std::mutex mutex_;
    std::optional<ExitStatus> status_;
    std::unique_ptr<Pipe> out_, err_;
};

// Splits by POSIX shell rules (quotes, backslash escapes; no expansion).
// None when a quote is not closed or the text ends in a backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

struct HookSpawnFailed {
    std::string error;  // the system's error, diagnostic form
};
struct HookTimedOut {};
struct HookExited {
    ExitStatus status;
    std::string out, err;
};
using HookOutcome = std::variant<HookSpawnFailed, HookTimedOut, HookExited>;

// Runs a hook in `cwd` with standard input from /dev/null and its output
// captured; after `limit` it is killed.
rt::Task<HookOutcome> run_hook(std::vector<std::string> words, std::filesystem::path cwd,
                               std::chrono::milliseconds limit);

// The bytes as text; empty when they are not valid UTF-8.
std::string utf8_or_empty(std::string_view bytes);

// The diagnostic form of a duration: "300s", "1.5s", "250ms".
std::string duration_debug(std::chrono::milliseconds d);

}  // namespace tarnel::instance_run

#pragma once
// A child process: started without running any code of ours between the fork
// and the exec (so it cannot hang on a lock another thread held at the fork),
// its exit awaited on the asio loop, standard output and error piped. It
// starts with its three standard streams and no other descriptor of the
// service, whatever the service has open.
//
// The child is reaped only when the object is destroyed. Until then its id,
// and the id of its process group when it has one of its own, cannot be given
// to another process, so a kill always reaches the right processes, even
// after the child exited.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/writable_pipe.hpp>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

// How a child ended, as a POSIX wait status.
struct ExitStatus {
    int raw = 0;

    bool success() const;
    // The exit code; none when ended by a signal.
    std::optional<int> code() const;
    // The signal that ended the child; none when it exited.
    std::optional<int> signal() const;
    // "exit status: 0", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)".
    std::string display() const;
    // "ExitStatus(unix_wait_status(256))".
    std::string debug() const;
};

class ChildProcess {
public:
    using Pipe = boost::asio::readable_pipe;
    using InputPipe = boost::asio::writable_pipe;

    // Pipe: the service writes the child's standard input (`take_stdin`).
    enum class Stdin { Inherit, Null, Pipe };
    // Own: the child leads a new process group, and a kill reaches everything
    // in it (what the child started as well).
    enum class Group { Inherit, Own };

    // Null: standard output and error go to /dev/null, and there are no pipes.
    enum class Output { Pipe, Null };
    // SearchPath: a program name without "/" is looked up in PATH.
    enum class Lookup { Path, SearchPath };

    struct Options {
        std::filesystem::path cwd;  // empty: the service's
        Stdin in = Stdin::Null;
        Group group = Group::Inherit;
        Output out = Output::Pipe;
        Lookup lookup = Lookup::Path;
    };

    // Starts `program` (a path, looked up in PATH only with Lookup::SearchPath)
    // with the service's environment; the pipes and the exit wait run on `ex`.
    // The error is an IoError with the system's code.
    static Result<std::unique_ptr<ChildProcess>> spawn(rt::Executor ex, const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       const Options& options);
    // Kills a child that has not exited (its group too when it has its own)
    // and reaps it. Blocks until the killed child is gone.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // None once its exit was seen.
    std::optional<std::uint32_t> id() const;
    // Each once; null afterwards (and with Output::Null).
    std::unique_ptr<Pipe> take_stdout();
    std::unique_ptr<Pipe> take_stderr();
    // With Stdin::Pipe, once; null otherwise. Closing it ends the child's input.
    std::unique_ptr<InputPipe> take_stdin();

    // Waits for the exit; at once when it was already seen. Cancellable
    // (ends with operation_aborted).
    rt::Task<Result<ExitStatus>> wait();
    // SIGKILL to the child unless its exit was seen, and to its whole group
    // when it has its own (also after the child exited).
    Result<void> kill();
    bool exited() const;

    struct Captured {
        ExitStatus status;
        std::string out, err;
    };
    // What `capture` keeps of each stream: its first `head` bytes and, when
    // `tail` is set, its last `tail` bytes after a line that counts the bytes
    // left out between them ("\n[... 1234 bytes left out ...]\n"); then
    // neither cut splits a UTF-8 sequence (up to three more bytes go).
    struct OutputBound {
        std::size_t head = SIZE_MAX;
        std::size_t tail = 0;
    };
    // Reads standard output and error to their end (what the bound does not
    // keep is read and dropped, so the child never waits on a full pipe) and
    // waits for the exit. Something the child started that holds the pipes
    // open keeps it going. Needs both pipes (not taken).
    rt::Task<Result<Captured>> capture(OutputBound bound);
    // The first `cap` bytes of each stream.
    rt::Task<Result<Captured>> capture(std::size_t cap = SIZE_MAX) { return capture(OutputBound{cap, 0}); }

private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnel::platform

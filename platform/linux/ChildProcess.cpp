// Linux: posix_spawn, and a process file descriptor that becomes readable
// when the child exits.
#include "platform/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_rt_path/IoError.hpp"

extern char** environ;

namespace tarnel::platform {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

Error os_error(int code) { return rt_path::IoError(std::error_code(code, std::system_category())); }

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Closes the descriptors it holds unless released.
struct Fds {
    int fd[6] = {-1, -1, -1, -1, -1, -1};
    ~Fds() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    int release(int i) { return std::exchange(fd[i], -1); }
};

// posix_spawn attributes and file actions, destroyed with the object.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        ::posix_spawnattr_init(&attr);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The wait status a waitpid would have given for this child.
int wait_status(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED: return W_EXITCODE(info.si_status & 0xff, 0);
        case CLD_DUMPED: return info.si_status | WCOREFLAG;
        default: return info.si_status;
    }
}

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::optional<int> ExitStatus::code() const {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return std::nullopt;
}

std::string ExitStatus::display() const {
    if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
        const int sig = WTERMSIG(raw);
        std::string out = "signal: " + std::to_string(sig);
        if (const char* abbrev = ::sigabbrev_np(sig)) out += std::string(" (SIG") + abbrev + ")";
        if (WCOREDUMP(raw)) out += " (core dumped)";
        return out;
    }
    return "unrecognised wait status: " + std::to_string(raw);
}

std::string ExitStatus::debug() const { return "ExitStatus(unix_wait_status(" + std::to_string(raw) + "))"; }

struct ChildProcess::State {
    State(rt::Executor ex, pid_t p, int pidfd, bool own) : pid(p), own_group(own), exit_watch(ex, pidfd) {}

    const pid_t pid;
    const bool own_group;
    asio::posix::stream_descriptor exit_watch;
    mutable std::mutex mutex;
    std::optional<ExitStatus> status;  // set once the exit was seen; the child stays unreaped
    std::unique_ptr<Pipe> out, err;
    std::unique_ptr<InputPipe> in;

    // Looks for the exit without reaping.
    Result<std::optional<ExitStatus>> poll_exit() {
        std::lock_guard lock(mutex);
        if (status) return status;
        siginfo_t info{};
        int r;
        do {
            r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return os_error(errno);
        if (info.si_pid == 0) return std::optional<ExitStatus>();
        status = ExitStatus{wait_status(info)};
        return status;
    }

    // Called with the lock held.
    Result<void> kill_locked() {
        int failure = 0;
        if (own_group && ::kill(-pid, SIGKILL) != 0 && errno != ESRCH) failure = errno;
        if (!status && ::kill(pid, SIGKILL) != 0 && errno != ESRCH) failure = errno;
        if (failure) return os_error(failure);
        return {};
    }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(rt::Executor ex, const fs::path& program,
                                                          const std::vector<std::string>& args,
                                                          const Options& options) {
    // Read ends 0 and 2, write ends 1 and 3; standard input: read end 4, write end 5.
    Fds fds;
    const bool piped = options.out == Output::Pipe;
    const bool piped_in = options.in == Stdin::Pipe;
    if (piped && ::pipe2(&fds.fd[0], O_CLOEXEC) != 0) return os_error(errno);
    if (piped && ::pipe2(&fds.fd[2], O_CLOEXEC) != 0) return os_error(errno);
    if (piped_in && ::pipe2(&fds.fd[4], O_CLOEXEC) != 0) return os_error(errno);

    SpawnSetup setup;
    auto& actions = setup.actions;
    if (options.in == Stdin::Null) ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (piped_in) ::posix_spawn_file_actions_adddup2(&actions, fds.fd[4], STDIN_FILENO);
    if (piped) {
        ::posix_spawn_file_actions_adddup2(&actions, fds.fd[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, fds.fd[3], STDERR_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (!options.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    // Whatever the service holds open, close-on-exec or not, stays behind.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The service ignores SIGPIPE; the child starts with every signal at its
    // default and none blocked.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    sigset_t defaults, none;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    ::posix_spawnattr_setsigmask(&setup.attr, &none);
    if (options.group == Group::Own) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&setup.attr, 0);
    }
    ::posix_spawnattr_setflags(&setup.attr, flags);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const auto start = options.lookup == Lookup::SearchPath ? ::posix_spawnp : ::posix_spawn;
    const int spawned = start(&pid, program.c_str(), &actions, &setup.attr, argv.data(), environ);
    if (piped) {
        ::close(fds.release(1));
        ::close(fds.release(3));
    }
    if (piped_in) ::close(fds.release(4));
    if (spawned != 0) return os_error(spawned);

    const int pidfd = pidfd_open(pid);
    if (pidfd < 0) {
        const int code = errno;
        if (options.group == Group::Own) ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return os_error(code);
    }
    auto state = std::make_unique<State>(ex, pid, pidfd, options.group == Group::Own);
    if (piped) {
        state->out = std::make_unique<Pipe>(ex, fds.release(0));
        state->err = std::make_unique<Pipe>(ex, fds.release(2));
    }
    if (piped_in) state->in = std::make_unique<InputPipe>(ex, fds.release(5));
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::~ChildProcess() {
    std::lock_guard lock(state_->mutex);
    if (!state_->status) (void)state_->kill_locked();
    while (::waitpid(state_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::optional<std::uint32_t> ChildProcess::id() const {
    std::lock_guard lock(state_->mutex);
    if (state_->status) return std::nullopt;
    return static_cast<std::uint32_t>(state_->pid);
}

std::unique_ptr<ChildProcess::Pipe> ChildProcess::take_stdout() {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->out);
}

std::unique_ptr<ChildProcess::Pipe> ChildProcess::take_stderr() {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->err);
}

std::unique_ptr<ChildProcess::InputPipe> ChildProcess::take_stdin() {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->in);
}

bool ChildProcess::exited() const {
    std::lock_guard lock(state_->mutex);
    return state_->status.has_value();
}

rt::Task<Result<ExitStatus>> ChildProcess::wait() {
    for (;;) {
        CO_TRY(auto status, state_->poll_exit());
        if (status) co_return *status;
        auto [ec] = co_await state_->exit_watch.async_wait(asio::posix::descriptor_base::wait_read,
                                                          asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return os_error(ec.value());
    }
}

Result<void> ChildProcess::kill() {
    std::lock_guard lock(state_->mutex);
    return state_->kill_locked();
}

}  // namespace tarnel::platform

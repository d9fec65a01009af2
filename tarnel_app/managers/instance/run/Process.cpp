/*
 * Starts child processes, follows them to their exit and runs short hooks with captured output.
 * `spawn` gives a child two output pipes and a process descriptor; `wait` sleeps on that
 * descriptor and `try_reap` collects the status. The stored status, guarded by the mutex, marks
 * the point after which the pid must not be used, so `kill`, `id` and the destructor check it
 * first. `run_hook` puts these together: spawn, take both pipes, read them while waiting, and turn
 * the result into one `HookOutcome`. The remaining functions split command text, check UTF-8 and
 * print durations.
 */
#include "tarnel_app/managers/instance/run/Process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_app/managers/java/BoundedChild.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::instance_run {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Takes the code as an argument so that callers can save `errno` before cleanup calls overwrite
// it.
Error os_error(int code) { return rt_path::IoError(std::error_code(code, std::system_category())); }

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

// A raw status of 256 gives "exit status: 1", because the exit code sits in the second byte.
std::string ExitStatus::display() const {
    if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
        const int sig = WTERMSIG(raw);
        std::string out = "signal: " + std::to_string(sig);
        // `sigabbrev_np` returns null for signals without an abbreviation, such as real-time ones;
        // then the number stands alone.
        if (const char* abbrev = ::sigabbrev_np(sig)) out += std::string(" (SIG") + abbrev + ")";
        if (WCOREDUMP(raw)) out += " (core dumped)";
        return out;
    }
    return "unrecognised wait status: " + std::to_string(raw);
}

std::string ExitStatus::debug() const { return "ExitStatus(unix_wait_status(" + std::to_string(raw) + "))"; }

ChildProcess::ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(rt::executor(), pidfd) {}

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const fs::path& program,
                                                          const std::vector<std::string>& args, const fs::path& cwd,
                                                          Stdin in) {
    // A bare name is looked up in PATH, as a shell would.
    fs::path resolved = program;
    if (program.string().find('/') == std::string::npos)
        if (auto found = java::find_in_search_path(program.string())) resolved = *found;

    // posix_spawn runs nothing in the child that could wait on a lock another
    // thread held at the fork (a plain fork and allocations in the child can).
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return os_error(errno);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(out[0]);
        ::close(out[1]);
        return os_error(code);
    }
    // The child runs these actions in the order they are added. The pipe ends must be copied to 1
    // and 2 before everything from 3 up is closed. A relative program path with a slash is
    // resolved after the directory change, so from `cwd`.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (in == Stdin::Null) ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The pointers borrow from `resolved` and `args`, which must stay unchanged until
    // `posix_spawn` returns. The list ends in a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(resolved.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // `posix_spawn` returns its error code instead of setting `errno`. The parent then closes its
    // copies of the write ends either way; a copy left open would keep the readers from ever
    // seeing end of file.
    const int spawned = ::posix_spawn(&pid, resolved.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return os_error(spawned);
    }
    // An exited child keeps its pid until it is waited for, so the pid still names this child
    // here. If opening fails, no `ChildProcess` owns the child yet, so it is killed and reaped by
    // hand.
    const int fd = pidfd_open(pid);
    if (fd < 0) {
        const int code = errno;
        ::close(out[0]);
        ::close(err[0]);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return os_error(code);
    }
    // The constructor is private, which rules out `make_unique`. From here the object owns the
    // descriptor and its destructor ends the child.
    std::unique_ptr<ChildProcess> child(new ChildProcess(pid, fd));
    auto ex = rt::executor();
    child->out_ = std::make_unique<Pipe>(ex, out[0]);
    child->err_ = std::make_unique<Pipe>(ex, err[0]);
    return child;
}

ChildProcess::~ChildProcess() {
    std::lock_guard lock(mutex_);
    if (status_) return;
    pidfd_send_signal(pidfd_.native_handle(), SIGKILL);
    // Blocks until the killed child is collected, so no zombie is left; a wait interrupted by a
    // signal is repeated.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::optional<std::uint32_t> ChildProcess::id() const {
    std::lock_guard lock(mutex_);
    if (status_) return std::nullopt;
    return static_cast<std::uint32_t>(pid_);
}

bool ChildProcess::reaped() const {
    std::lock_guard lock(mutex_);
    return status_.has_value();
}

// The lock covers both the `waitpid` and the storing of the status, so `kill` cannot run between
// them. Once stored, the status is returned without another `waitpid`, whose pid might by then
// belong to another process.
Result<std::optional<ExitStatus>> ChildProcess::try_reap() {
    std::lock_guard lock(mutex_);
    if (status_) return status_;
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return os_error(errno);
    // Zero means the child is still running: a success with no status, not an error.
    if (r == 0) return std::optional<ExitStatus>();
    status_ = ExitStatus{raw};
    return status_;
}

rt::Task<Result<ExitStatus>> ChildProcess::wait() {
    for (;;) {
        // Checked before sleeping, so a child that has already ended is reported at once. The
        // descriptor becomes readable on exit, and the next round reaps.
        CO_TRY(auto status, try_reap());
        if (status) co_return *status;
        auto [ec] = co_await pidfd_.async_wait(asio::posix::descriptor_base::wait_read,
                                              asio::as_tuple(asio::use_awaitable));
        // Cancellation leaves as an exception, while other failures are returned as a `Result`.
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return os_error(ec.value());
    }
}

Result<void> ChildProcess::kill() {
    std::lock_guard lock(mutex_);
    if (status_) return {};
    // `ESRCH` means there is no process left to signal, which counts as done. The child still has
    // to be reaped by `wait` or the destructor.
    if (pidfd_send_signal(pidfd_.native_handle(), SIGKILL) != 0 && errno != ESRCH) return os_error(errno);
    return {};
}

// `in_word` is kept apart from `word` so that quotes can produce an empty argument: `a ''` gives
// two words, the second empty. Adjacent pieces join, so `a"b c"'d'` gives the single word `ab cd`.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::move(word)), word.clear(), in_word = false;
            ++i;
        } else if (c == '\'') {
            const auto end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, end - i - 1));
            in_word = true;
            i = end + 1;
        } else if (c == '"') {
            in_word = true;
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                const char d = text[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                // Inside double quotes a backslash escapes just the characters tested below;
                // before others it stays in the word, so `"\n"` yields a backslash and an `n`.
                if (d == '\\' && i + 1 < text.size()) {
                    const char e = text[i + 1];
                    if (e == '\n') {
                        i += 2;
                        continue;
                    }
                    if (e == '"' || e == '\\' || e == '$' || e == '`') {
                        word.push_back(e);
                        i += 2;
                        continue;
                    }
                }
                word.push_back(d);
                ++i;
            }
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            // A backslash before a line feed joins the lines: both characters vanish and no word
            // is started.
            if (text[i + 1] != '\n') {
                word.push_back(text[i + 1]);
                in_word = true;
            }
            i += 2;
        } else {
            word.push_back(c);
            in_word = true;
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

namespace {

// Owns its pipe, so a cancelled reader never outlives what it reads.
rt::Task<void> read_all(std::unique_ptr<Pipe> pipe, std::shared_ptr<std::string> into) {
    std::array<char, 8192> buf;
    for (;;) {
        auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        // Appended before the error is examined, so bytes delivered along with it are kept. End of
        // file and other read errors finish the task normally with the text gathered so far.
        into->append(buf.data(), n);
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return;
    }
}

rt::Task<Result<HookExited>> run_to_end(ChildProcess& child, std::unique_ptr<Pipe> out, std::unique_ptr<Pipe> err) {
    auto out_text = std::make_shared<std::string>();
    auto err_text = std::make_shared<std::string>();
    HookExited done;
    {
        // Both pipes are drained while the child runs; a hook that filled an unread pipe would
        // block and never exit.
        rt::TaskGroup readers;
        readers.spawn(read_all(std::move(out), out_text), "hook stdout");
        readers.spawn(read_all(std::move(err), err_text), "hook stderr");
        CO_TRY(done.status, co_await child.wait());
        // Waits for end of file on both pipes, which also needs any process that inherited them
        // from the hook to close them. The strings are moved out after this, when no reader writes
        // to them.
        co_await readers.wait();
    }
    done.out = std::move(*out_text);
    done.err = std::move(*err_text);
    co_return done;
}

}  // namespace

// `words` must hold at least the program name. A non-zero exit still yields `HookExited`; judging
// the status is left to the caller.
rt::Task<HookOutcome> run_hook(std::vector<std::string> words, fs::path cwd, std::chrono::milliseconds limit) {
    const fs::path program = words.front();
    words.erase(words.begin());
    auto spawned = ChildProcess::spawn(program, words, cwd, ChildProcess::Stdin::Null);
    if (!spawned.ok()) co_return HookSpawnFailed{spawned.error().debug()};
    auto child = std::move(spawned).value();
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    // `run` refers to `*child`, so `child` must outlive it. After a timeout, the destructor of
    // `child` does the killing on return.
    auto run = run_to_end(*child, std::move(out), std::move(err));
    auto result = co_await rt::with_timeout(std::move(run), limit);
    if (!result.ok()) {
        if (result.error().find<rt::TimeoutError>()) co_return HookTimedOut{};
        co_return HookSpawnFailed{result.error().debug()};
    }
    co_return std::move(result).value();
}

std::string utf8_or_empty(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        if (len == 0 || i + len > bytes.size()) return {};
        // Masks off the length bits of the lead byte: E2 82 AC starts with 2, then becomes 0x82
        // and finally 0x20AC.
        std::uint32_t cp = len == 1 ? b : (b & (0x7F >> len));
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return {};
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point for each length, which rejects overlong forms: E0 80 80 decodes to
        // 0, below 0x800.
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
        i += len;
    }
    return std::string(bytes);
}

std::string duration_debug(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    if (ms < 1000) return std::to_string(ms) + "ms";
    std::string frac = std::to_string(ms % 1000);
    // Restores leading zeros before trailing ones are cut: 1050 ms gives "50", "050", "05" and so
    // "1.05s". Whole seconds returned earlier, so a non-zero digit always stops the trimming.
    frac.insert(0, 3 - frac.size(), '0');
    while (frac.back() == '0') frac.pop_back();
    return std::to_string(ms / 1000) + "." + frac + "s";
}

}  // namespace tarnel::instance_run

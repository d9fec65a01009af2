// Linux: the process group and the start time are fields 5 and 22 of
// /proc/<pid>/stat, its program and working directory the links exe and cwd
// beside it; a process file descriptor becomes readable when its process
// ends, child or not.
#include "platform/Process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {
namespace asio = boost::asio;

namespace {

int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool fd_readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// The fields of /proc/<pid>/stat the stamps use; none for a process that has
// ended (a zombie included) or never was.
struct StatFields {
    std::uint64_t start_time = 0;
    std::uint32_t group = 0;
};

std::optional<StatFields> read_stat(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The command name in parentheses may hold blanks and parentheses itself.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state.empty() || state == "Z" || state == "X" || state == "x") return std::nullopt;
    StatFields out;
    std::string field;
    // Field 4 is the parent, 5 the process group, 22 the start time.
    for (int i = 4; i < 22 && fields >> field; ++i) {
        if (i == 5) {
            try {
                out.group = static_cast<std::uint32_t>(std::stoul(field));
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    if (!(fields >> out.start_time)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<ProcessStamp> process_stamp(std::uint32_t pid) {
    const auto stat = read_stat(pid);
    if (!stat) return std::nullopt;
    return ProcessStamp{pid, stat->start_time};
}

bool process_alive(const ProcessStamp& stamp) { return process_stamp(stamp.pid) == stamp; }

std::optional<std::string> boot_id() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!(in >> id) || id.empty()) return std::nullopt;
    return id;
}

std::optional<ProgramFile> program_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ProgramFile{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Read first, the stamp checked second: what was read then belongs to the
// stamped process (an id taken over by another process has another start time).
std::optional<ProgramFile> process_program(const ProcessStamp& stamp) {
    if (stamp.pid == 0) return std::nullopt;
    auto program = program_file("/proc/" + std::to_string(stamp.pid) + "/exe");
    if (!program || !process_alive(stamp)) return std::nullopt;
    return program;
}

std::optional<std::filesystem::path> process_program_path(const ProcessStamp& stamp) {
    if (stamp.pid == 0) return std::nullopt;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(stamp.pid) + "/exe", ec);
    if (ec || exe.empty() || !process_alive(stamp)) return std::nullopt;
    return exe;
}

std::optional<std::filesystem::path> process_directory(const ProcessStamp& stamp) {
    if (stamp.pid == 0) return std::nullopt;
    std::error_code ec;
    auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(stamp.pid) + "/cwd", ec);
    if (ec || cwd.empty() || !process_alive(stamp)) return std::nullopt;
    return cwd;
}

bool leads_own_group(const ProcessStamp& stamp) {
    const auto stat = read_stat(stamp.pid);
    return stat && stat->start_time == stamp.start_time && stat->group == stamp.pid;
}

std::optional<std::string> group_signal_refusal(const ProcessStamp& leader) {
    // kill(-1) reaches every process the caller may signal; kill(0) its own group.
    if (leader.pid <= 1)
        return "process id " + std::to_string(leader.pid) + " names no process group this service started";
    const auto stat = read_stat(leader.pid);
    if (stat && stat->start_time == leader.start_time && stat->group != leader.pid)
        return "process " + std::to_string(leader.pid) + " does not lead a process group of its own";
    return std::nullopt;
}

Result<void> signal_group(const ProcessStamp& leader, Signal signal) {
    if (auto refused = group_signal_refusal(leader))
        return Error::msg("Refused to signal process group " + std::to_string(leader.pid) + ": " + *refused);
    // Ended, or the id names another process now: what is left of its group
    // (if anything) can no longer be told from a group that took the id over.
    if (!leads_own_group(leader)) return {};
    const int sig = signal == Signal::Kill ? SIGKILL : SIGTERM;
    if (::kill(-static_cast<pid_t>(leader.pid), sig) == 0 || errno == ESRCH) return {};
    return rt_path::last_os_error();
}

Result<void> signal_process(const ProcessStamp& stamp, Signal signal) {
    if (stamp.pid <= 1)
        return Error::msg("Refused to signal process " + std::to_string(stamp.pid) + ": it names no process this service started");
    const int fd = open_process_fd(static_cast<pid_t>(stamp.pid));
    if (fd < 0) {
        if (errno == ESRCH) return {};
        return rt_path::last_os_error();
    }
    // Opened first, checked second: the descriptor then names the stamped process.
    Result<void> sent;
    if (process_alive(stamp)) {
        const int sig = signal == Signal::Kill ? SIGKILL : SIGTERM;
        if (::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) != 0 && errno != ESRCH) sent = rt_path::last_os_error();
    }
    ::close(fd);
    return sent;
}

struct ProcessWatch::State {
    State(rt::Executor ex, int fd) : descriptor(ex, fd) {}
    asio::posix::stream_descriptor descriptor;
};

ProcessWatch::ProcessWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessWatch::~ProcessWatch() = default;

Result<std::optional<std::unique_ptr<ProcessWatch>>> ProcessWatch::open(rt::Executor ex, const ProcessStamp& stamp) {
    const int fd = open_process_fd(static_cast<pid_t>(stamp.pid));
    if (fd < 0) {
        if (errno == ESRCH) return std::optional<std::unique_ptr<ProcessWatch>>();
        return rt_path::last_os_error();
    }
    // Opened first, checked second: the descriptor then names the stamped process.
    if (!process_alive(stamp)) {
        ::close(fd);
        return std::optional<std::unique_ptr<ProcessWatch>>();
    }
    return std::optional<std::unique_ptr<ProcessWatch>>(
        std::unique_ptr<ProcessWatch>(new ProcessWatch(std::make_unique<State>(ex, fd))));
}

bool ProcessWatch::ended() const { return fd_readable_now(state_->descriptor.native_handle()); }

rt::Task<void> ProcessWatch::wait() {
    while (!ended()) {
        auto [ec] = co_await state_->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                                          asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return;
    }
}

}  // namespace tarnel::platform

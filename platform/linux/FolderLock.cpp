#include "platform/FolderLock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Process.hpp"
#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::platform {
namespace {

// Past any process id, state word, boot id, check time and their line ends.
constexpr std::size_t kRecordCap = 128;

constexpr std::pair<HolderState, std::string_view> kStateWords[] = {
    {HolderState::Running, "running"},
    {HolderState::Unwatched, "unwatched"},
    {HolderState::Stopping, "stopping"},
};

std::string_view word_of(HolderState state) {
    for (const auto& [s, word] : kStateWords)
        if (s == state) return word;
    return "running";
}

struct Record {
    std::uint32_t pid = 0;
    HolderState state = HolderState::Running;
    std::string boot;
    std::optional<BootTime> checked;
};

std::string record_text(HolderState state, std::optional<BootTime> checked) {
    std::string text =
        std::to_string(::getpid()) + "\n" + std::string(word_of(state)) + "\n" + boot_id().value_or("") + "\n";
    if (checked) text += std::to_string(checked->count()) + "\n";
    return text;
}

template <class Number>
bool parse_whole(std::string_view text, Number& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The record's lines, nothing else: a process id above 1, a state word, a
// boot, and for a holder that runs normally maybe when it last looked.
std::optional<Record> read_record(const std::filesystem::path& record) {
    auto text = rt_path::read_regular_file(record, kRecordCap, rt_path::FinalLink::Refuse);
    if (!text.ok()) return std::nullopt;
    std::string_view rest = *text;
    std::vector<std::string_view> lines;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines.size() != 3 && lines.size() != 4) return std::nullopt;
    Record out;
    if (!parse_whole(lines[0], out.pid) || out.pid <= 1) return std::nullopt;
    bool known = false;
    for (const auto& [state, word] : kStateWords)
        if (lines[1] == word) {
            out.state = state;
            known = true;
        }
    if (!known) return std::nullopt;
    out.boot = std::string(lines[2]);
    if (lines.size() == 4) {
        std::int64_t ns = 0;
        if (out.state != HolderState::Running || !parse_whole(lines[3], ns) || ns < 0) return std::nullopt;
        out.checked = BootTime(ns);
    }
    return out;
}

// Whether process `pid` has a descriptor open on the entry `folder` describes.
bool holds_descriptor_of(std::uint32_t pid, const struct stat& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && st.st_dev == folder.st_dev &&
            st.st_ino == folder.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The record, when the process it names holds the folder now.
std::optional<Record> proven_record(const std::filesystem::path& record, const struct stat& folder) {
    auto read = read_record(record);
    if (!read || !holds_descriptor_of(read->pid, folder)) return std::nullopt;
    return read;
}

std::optional<FolderLockedError::Holder> holder_of(const std::optional<Record>& record) {
    if (!record) return std::nullopt;
    return FolderLockedError::Holder{record->pid, record->state, record->checked};
}

// What this process last recorded in each record it holds: once that says it
// stops, it says so to the end (a check's answer that comes late changes
// nothing). One writer at a time.
std::mutex g_record_mutex;
std::map<std::filesystem::path, HolderState> g_recorded;
std::atomic<unsigned> g_sibling_counter{0};

// The record put in place whole, by a rename. Not synced: a record is believed
// only for a process that holds the folder now, which no crash leaves.
Result<void> put_record(const std::filesystem::path& record, const std::string& text) {
    auto sibling = record;
    sibling += "." + std::to_string(::getpid()) + "-" + std::to_string(g_sibling_counter.fetch_add(1)) + ".__vxl_tmp~";
    rt_path::Fd fd(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd) return rt_path::io_error(std::error_code(errno, std::system_category()), "failed to create " + sibling.string());
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::error_code ec(n < 0 ? errno : EIO, std::system_category());
            (void)rt_path::remove_entry(sibling);
            return rt_path::io_error(ec, "failed to write " + sibling.string());
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    fd = rt_path::Fd();
    if (auto moved = rt_path::move_entry(sibling, record); !moved.ok()) {
        (void)rt_path::remove_entry(sibling);
        return std::move(moved).error().context("failed to move " + sibling.string() + " to " + record.string());
    }
    return ok();
}

// Puts `state` in place unless this process has recorded that it stops
// there (a new lock starts afresh). A time of a look goes only on a record
// this process holds as running.
Result<void> write_record(const std::filesystem::path& record, HolderState state, std::optional<BootTime> looked,
                          bool fresh) {
    const std::lock_guard lock(g_record_mutex);
    if (fresh) g_recorded.erase(record);
    const auto at = g_recorded.find(record);
    const std::optional<HolderState> was = at == g_recorded.end() ? std::nullopt : std::optional(at->second);
    if (was == HolderState::Stopping) return ok();
    if (looked && was != HolderState::Running) return ok();
    g_recorded[record] = state;
    return put_record(record, record_text(state, looked));
}

}  // namespace

std::string FolderLockedError::display() const {
    return holder_ ? "locked by process " + std::to_string(holder_->pid) : "locked by another process";
}

Result<FolderLockTaken> lock_folder_for_process_life(const std::filesystem::path& folder,
                                                     const std::filesystem::path& record, HolderState state) {
    rt_path::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return rt_path::io_error(std::error_code(errno, std::system_category()), "failed to open " + folder.string());
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return rt_path::last_os_error();
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return rt_path::last_os_error();
        // Closed first: this process then holds the folder only if it is the holder.
        fd = rt_path::Fd();
        return FolderLockedError(holder_of(proven_record(record, st)));
    }
    FolderLockTaken taken;
    if (auto written = write_record(record, state, std::nullopt, true); !written.ok())
        taken.record_failure = written.error().display_chain();
    // Held until the process ends.
    (void)std::move(fd).release();
    return taken;
}

Result<void> record_holder_state(const std::filesystem::path& record, HolderState state) {
    return write_record(record, state, std::nullopt, false);
}

Result<void> record_holder_looked(const std::filesystem::path& record, BootTime looked) {
    return write_record(record, HolderState::Running, looked, false);
}

BootTime boot_time_now() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

Result<bool> ask_holder(const std::filesystem::path& folder, const std::filesystem::path& record,
                        HolderRequest request) {
    const HolderState needed = request == HolderRequest::Stop ? HolderState::Unwatched : HolderState::Running;
    const int signal = request == HolderRequest::Stop ? SIGTERM : SIGWINCH;
    rt_path::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return rt_path::io_error(std::error_code(errno, std::system_category()), "failed to open " + folder.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return rt_path::last_os_error();
    fd = rt_path::Fd();
    const auto read = read_record(record);
    if (!read || read->state != needed || read->pid == static_cast<std::uint32_t>(::getpid())) return false;
    // The descriptor first: what it names is then the process the checks below look at, or one that has ended.
    rt_path::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, read->pid, 0)));
    if (!pidfd) return false;
    const auto boot = boot_id();
    if (!boot || read->boot != *boot || !holds_descriptor_of(read->pid, st)) return false;
    const auto stamp = process_stamp(read->pid);
    const auto own = program_file("/proc/self/exe");
    if (!stamp || !own || process_program(*stamp) != own) return false;
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) != 0) {
        if (errno == ESRCH) return false;
        return rt_path::last_os_error();
    }
    return true;
}

}  // namespace tarnel::platform

#include "platform/FolderLock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::platform {
namespace {

// Past any process id and its line end.
constexpr std::size_t kRecordCap = 32;

// The process id of a record that holds one and a line end, nothing else.
std::optional<std::uint32_t> recorded_pid(const std::filesystem::path& record) {
    auto text = rt_path::read_regular_file(record, kRecordCap, rt_path::FinalLink::Refuse);
    if (!text.ok() || text->size() < 2 || text->back() != '\n') return std::nullopt;
    std::uint32_t pid = 0;
    const char* last = text->data() + text->size() - 1;
    const auto [end, ec] = std::from_chars(text->data(), last, pid);
    if (ec != std::errc() || end != last || pid <= 1) return std::nullopt;
    return pid;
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

// The holder the record names, when that process holds the folder now.
std::optional<std::uint32_t> proven_holder(const std::filesystem::path& record, const struct stat& folder) {
    const auto pid = recorded_pid(record);
    if (!pid || !holds_descriptor_of(*pid, folder)) return std::nullopt;
    return pid;
}

}  // namespace

std::string FolderLockedError::display() const {
    return holder_ ? "locked by process " + std::to_string(*holder_) : "locked by another process";
}

Result<FolderLockTaken> lock_folder_for_process_life(const std::filesystem::path& folder,
                                                     const std::filesystem::path& record) {
    rt_path::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return rt_path::io_error(std::error_code(errno, std::system_category()), "failed to open " + folder.string());
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return rt_path::last_os_error();
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return rt_path::last_os_error();
        // Closed first: this process then holds the folder only if it is the holder.
        fd = rt_path::Fd();
        return FolderLockedError(proven_holder(record, st));
    }
    FolderLockTaken taken;
    if (auto written = rt_path::write_atomic_blocking(record, std::to_string(::getpid()) + "\n"); !written.ok())
        taken.record_failure = written.error().display_chain();
    // Held until the process ends.
    (void)std::move(fd).release();
    return taken;
}

}  // namespace tarnel::platform

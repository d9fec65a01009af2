#include "platform/FolderLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {
namespace {

// The process id the holder wrote, when the file starts with one.
std::optional<std::uint32_t> read_holder(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(text, text + n, pid);
    if (ec != std::errc() || end == text || pid == 0) return std::nullopt;
    return pid;
}

Result<void> write_holder(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0) return rt_path::last_os_error();
    if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return rt_path::last_os_error();
    return {};
}

}  // namespace

std::string FileLockedError::display() const {
    return holder_ ? "locked by process " + std::to_string(*holder_) : "locked by another process";
}

Result<void> lock_for_process_life(const std::filesystem::path& file) {
    // Not blocking on a named pipe put there, and never through a link.
    rt_path::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
    if (!fd) return rt_path::io_error(std::error_code(errno, std::system_category()), "failed to open " + file.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return rt_path::last_os_error();
    if (!S_ISREG(st.st_mode))
        return rt_path::io_error(std::make_error_code(std::errc::invalid_argument), file.string() + " is not a regular file");
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return FileLockedError(read_holder(fd.get()));
        return rt_path::last_os_error();
    }
    if (auto written = write_holder(fd.get()); !written.ok())
        return std::move(written).error().context("failed to write " + file.string());
    // Held until the process ends.
    (void)std::move(fd).release();
    return {};
}

}  // namespace tarnel::platform

#include "platform/UnnamedFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {
namespace {

std::atomic<std::size_t> g_open{0};
// Naming a descriptor directly was refused once (see link_as).
std::atomic<bool> g_direct_refused{false};

// Takes a place among `at_most` open files, if one is free.
bool take_place(std::size_t at_most) {
    std::size_t now = g_open.load(std::memory_order_relaxed);
    while (now < at_most)
        if (g_open.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) return true;
    return false;
}

// Where /proc is not mounted (some sandboxes), a file could be created but never named.
bool can_be_named() {
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

}  // namespace

Result<std::optional<UnnamedFile>> UnnamedFile::create(const std::filesystem::path& folder, std::size_t at_most_open) {
    if (!can_be_named() || !take_place(at_most_open)) return std::optional<UnnamedFile>();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return std::optional<UnnamedFile>(UnnamedFile(fd));
    const int err = errno;
    g_open.fetch_sub(1, std::memory_order_relaxed);
    // A file system without them answers EOPNOTSUPP; kernels before 3.11
    // take the flag for O_DIRECTORY and answer EISDIR.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) return std::optional<UnnamedFile>();
    return rt_path::IoError(std::error_code(err, std::system_category()));
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UnnamedFile& UnnamedFile::operator=(UnnamedFile&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

UnnamedFile::~UnnamedFile() { reset(); }

void UnnamedFile::reset() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    g_open.fetch_sub(1, std::memory_order_relaxed);
}

Result<void> UnnamedFile::link_as(const std::filesystem::path& path) const {
    // The descriptor is named directly (AT_EMPTY_PATH), which spares a walk
    // through /proc. Before Linux 6.10 only a privileged caller may do that
    // (the others are answered ENOENT); its entry under /proc/self/fd needs no
    // privilege.
    if (!g_direct_refused.load(std::memory_order_relaxed)) {
        if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return ok();
        if (errno != ENOENT) return rt_path::last_os_error();
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return rt_path::last_os_error();
    // Named through /proc where the direct way was answered ENOENT: that way
    // is refused here, not the target's folder missing.
    g_direct_refused.store(true, std::memory_order_relaxed);
    return ok();
}

int UnnamedFile::release() && {
    const int fd = fd_;
    if (fd >= 0) g_open.fetch_sub(1, std::memory_order_relaxed);
    fd_ = -1;
    return fd;
}

std::size_t UnnamedFile::open_count() { return g_open.load(std::memory_order_relaxed); }

}  // namespace tarnel::platform

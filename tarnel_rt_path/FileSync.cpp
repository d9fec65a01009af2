/*
 * Wraps writes and syncs on POSIX descriptors so that failures come back as `IoError` values. The
 * path functions own their descriptor through `Fd`, which closes it on early returns too.
 */
#include "tarnel_rt_path/FileSync.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnel_core/io/WriteAll.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/Fd.hpp"

namespace tarnel::rt_path {
namespace {

Result<void> fsync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_os_error();
    }
    return ok();
}

}  // namespace

Result<void> write_and_sync(const std::filesystem::path& path, std::string_view bytes, CreateMode mode) {
    // Exclusive fails when the path already exists, even as a dangling link; otherwise old
    // contents are dropped at open.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::Exclusive ? O_EXCL : O_TRUNC);
    Fd fd(::open(path.c_str(), flags, 0666));
    if (fd.get() < 0) return last_os_error();
    TRY(write_all(fd.get(), bytes));
    TRY(fsync_fd(fd.get()));
    // Closed explicitly because the destructor would discard an error reported by close.
    return fd.close();
}

Result<void> write_all(int fd, std::string_view bytes) {
    // The error code is the return value here, so `errno` is not consulted.
    if (const int err = io::write_all(fd, bytes); err != 0) return IoError(std::error_code(err, std::system_category()));
    return ok();
}

Result<void> sync_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    return fsync_fd(fd.get());
}

Result<void> sync_dir(const std::filesystem::path& dir) {
    // The parent of a bare name such as `x.json` is an empty path, which stands for the current
    // directory.
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    return fsync_fd(fd.get());
}

}  // namespace tarnel::rt_path

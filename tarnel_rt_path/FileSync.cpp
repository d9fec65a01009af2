#include "tarnel_rt_path/FileSync.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::rt_path {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error a deferred write may surface here.
    Result<void> close() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return last_os_error();
        return ok();
    }

private:
    int fd_;
};

Result<void> fsync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_os_error();
    }
    return ok();
}

}  // namespace

Result<void> write_and_sync(const std::filesystem::path& path, std::string_view bytes, CreateMode mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::Exclusive ? O_EXCL : O_TRUNC);
    Fd fd(::open(path.c_str(), flags, 0666));
    if (fd.get() < 0) return last_os_error();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    TRY(fsync_fd(fd.get()));
    return fd.close();
}

Result<void> sync_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    return fsync_fd(fd.get());
}

Result<void> sync_dir(const std::filesystem::path& dir) {
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    return fsync_fd(fd.get());
}

}  // namespace tarnel::rt_path

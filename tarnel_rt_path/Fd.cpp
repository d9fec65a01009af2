/*
 * Closes an owned descriptor at most once, with -1 marking an object that owns none.
 */
#include "tarnel_rt_path/Fd.hpp"

#include <cerrno>
#include <unistd.h>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::rt_path {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> Fd::close() {
    const int fd = fd_;
    // Cleared first, so the destructor cannot close the number again.
    fd_ = -1;
    // On EINTR Linux has already released the descriptor, so it counts as closed.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_os_error();
    return ok();
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

}  // namespace tarnel::rt_path

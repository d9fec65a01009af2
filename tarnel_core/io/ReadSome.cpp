#include "tarnel_core/io/ReadSome.hpp"

#include <cerrno>
#include <unistd.h>

namespace tarnel::io {

ssize_t read_some(int fd, void* buffer, std::size_t size) noexcept {
    ssize_t n;
    while ((n = ::read(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return n;
}

ssize_t pread_some(int fd, void* buffer, std::size_t size, std::uint64_t offset) noexcept {
    ssize_t n;
    while ((n = ::pread(fd, buffer, size, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    return n;
}

}  // namespace tarnel::io

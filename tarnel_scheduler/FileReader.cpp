/*
 * Opens and reads files by raw descriptor, running the blocking system calls through
 * spawn_blocking and turning errno into an Error. Both ways of reading share one helper and differ
 * only in which thread waits.
 */
#include "tarnel_scheduler/FileReader.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "tarnel_core/io/OsError.hpp"
#include "tarnel_core/io/ReadSome.hpp"

namespace tarnel::rt {
namespace {

Result<std::size_t> read_fd(int fd, std::span<std::byte> buffer) {
    const ssize_t n = io::read_some(fd, buffer.data(), buffer.size());
    if (n < 0) return Error::msg(io::os_error_text(errno));
    return static_cast<std::size_t>(n);
}

}  // namespace

Task<Result<FileReader>> FileReader::open(std::filesystem::path path) {
    auto job = [p = std::move(path)]() -> Result<FileReader> {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Error::msg(io::os_error_text(errno)).context("Failed to open " + p.string());
        return FileReader(fd);
    };
    co_return co_await spawn_blocking(std::move(job));
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or overwriting fd_ would leak it; `other` is
        // left at -1, which the destructor skips.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

Task<Result<std::size_t>> FileReader::read(std::span<std::byte> buffer) {
    const int fd = fd_;
    // The job holds only the descriptor number and a view of the buffer, so the reader must stay
    // open and the buffer alive until the job has ended.
    auto job = [fd, buffer] { return read_fd(fd, buffer); };
    co_return co_await spawn_blocking(std::move(job));
}

Result<std::size_t> FileReader::read_here(std::span<std::byte> buffer) const { return read_fd(fd_, buffer); }

}  // namespace tarnel::rt

#pragma once
// One read from a descriptor, retried while a signal interrupts it: what
// read(2) and pread(2) give otherwise (the count read, 0 at the end, or -1
// with errno set), so a caller never writes the EINTR loop itself.

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace tarnel::io {

ssize_t read_some(int fd, void* buffer, std::size_t size) noexcept;
// The same at `offset`, leaving the descriptor's position where it was.
ssize_t pread_some(int fd, void* buffer, std::size_t size, std::uint64_t offset) noexcept;

}  // namespace tarnel::io

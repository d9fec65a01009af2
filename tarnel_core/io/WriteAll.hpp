#pragma once
// Writing a whole buffer to a descriptor: short writes continue where they
// stopped and an interrupted write is retried.

#include <cstdint>
#include <string_view>

namespace tarnel::io {

// 0 once every byte is written, otherwise the errno of the failed write.
int write_all(int fd, std::string_view bytes) noexcept;
// The same at `offset`, leaving the descriptor's position where it was.
int pwrite_all(int fd, std::string_view bytes, std::uint64_t offset) noexcept;

}  // namespace tarnel::io

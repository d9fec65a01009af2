#pragma once
// Writing a whole buffer to a descriptor: short writes continue where they
// stopped and an interrupted write is retried.

#include <string_view>

namespace tarnel::io {

// 0 once every byte is written, otherwise the errno of the failed write.
int write_all(int fd, std::string_view bytes) noexcept;

}  // namespace tarnel::io

#pragma once
// Reading a pack file's stream into memory, with a limit.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platforms {

// The whole stream, or an error when it fails or holds more than `max_bytes`
// ("<what> is larger than N bytes").
Result<std::string> read_bounded(std::istream& in, std::size_t max_bytes, std::string_view what);

}  // namespace tarnel::platforms

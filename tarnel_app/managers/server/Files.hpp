#pragma once
// Small blocking file helpers of the server manager (run them on the blocking pool).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::server {

// Largest server file read whole (settings, player lists, launch configuration).
inline constexpr std::size_t kMaxServerFileBytes = 32u << 20;
// Longest free text from the UI that one of them or the record holds (a
// property's key or value, a ban reason, the extra Java arguments); a change
// that would make a file larger than kMaxServerFileBytes is refused whole
// (check_server_file_size).
inline constexpr std::size_t kMaxServerTextBytes = 64u << 10;
static_assert(6 * kMaxServerTextBytes < kMaxServerFileBytes, "one text must fit a server file");

// `text`, the new content of the server file `name`, within kMaxServerFileBytes:
// "server.properties would be larger than 33554432 bytes".
Result<void> check_server_file_size(std::string_view text, std::string_view name);

// The whole file, when it is a regular file of at most `max_bytes`
// (rt_path::read_regular_file); an IoError with the system's code when it
// cannot be read.
Result<std::string> read_file_blocking(const std::filesystem::path& path, std::size_t max_bytes = kMaxServerFileBytes,
                                       rt_path::FinalLink links = rt_path::FinalLink::Follow);
// Follows links; any failure counts as missing.
bool exists_blocking(const std::filesystem::path& path);

}  // namespace tarnel::server

#pragma once
// Small blocking file helpers of the server manager (run them on the blocking pool).

#include <cstddef>
#include <filesystem>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::server {

// Largest server file read whole (settings, player lists, launch configuration).
inline constexpr std::size_t kMaxServerFileBytes = 32u << 20;

// The whole file, when it is a regular file of at most `max_bytes`
// (rt_path::read_regular_file); an IoError with the system's code when it
// cannot be read.
Result<std::string> read_file_blocking(const std::filesystem::path& path, std::size_t max_bytes = kMaxServerFileBytes,
                                       rt_path::FinalLink links = rt_path::FinalLink::Follow);
// Follows links; any failure counts as missing.
bool exists_blocking(const std::filesystem::path& path);

}  // namespace tarnel::server

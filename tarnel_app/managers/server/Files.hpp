#pragma once
// Small blocking file helpers of the server manager (run them on the blocking pool).

#include <filesystem>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::server {

// The whole file; an IoError with the system's code when it cannot be read.
Result<std::string> read_file_blocking(const std::filesystem::path& path);
// Follows links; any failure counts as missing.
bool exists_blocking(const std::filesystem::path& path);

}  // namespace tarnel::server

#pragma once
// The digest of a file already on disk (blocking).

#include <filesystem>
#include <string>

#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::net {

// Lowercase hexadecimal digest of the whole file.
Result<std::string> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm);

}  // namespace tarnel::net

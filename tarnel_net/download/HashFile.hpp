#pragma once
// The digest of a file already on disk (blocking), or of bytes in memory.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::net {

// Lowercase hexadecimal digest of the whole file. Only a regular file is read
// (rt_path/RegularFile.hpp): anything else fails at once.
Result<std::string> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm);

struct FileDigests {
    std::string hex;                // of the main algorithm
    std::vector<std::string> extra;  // one per extra algorithm, in their order
};

// The digest of the main algorithm and of each extra one, in one read of the
// file. An extra algorithm equal to the main one is not computed twice.
Result<FileDigests> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm,
                              std::span<const digest::Algorithm> extra);

// The same digests of `data`.
FileDigests hash_bytes(std::string_view data, digest::Algorithm algorithm, std::span<const digest::Algorithm> extra);

}  // namespace tarnel::net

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

// The hashers of a main algorithm and of each distinct extra one.
class DigestSet {
public:
    DigestSet(digest::Algorithm algorithm, std::span<const digest::Algorithm> extra);
    void update(std::string_view chunk);
    // The distinct algorithms, the main one first.
    std::vector<digest::Algorithm> algorithms() const;
    FileDigests finish();
    // The digests computed elsewhere, one per algorithm in algorithms() order.
    FileDigests finish_with(std::vector<std::string> hex) const;

private:
    std::vector<digest::Hasher> hashers_;
    std::vector<std::size_t> slot_;  // of each extra algorithm, its hasher
};

// The digest of the main algorithm and of each extra one, in one read of the
// file. An extra algorithm equal to the main one is not computed twice.
Result<FileDigests> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm,
                              std::span<const digest::Algorithm> extra);

// The same digests of `data`.
FileDigests hash_bytes(std::string_view data, digest::Algorithm algorithm, std::span<const digest::Algorithm> extra);

}  // namespace tarnel::net

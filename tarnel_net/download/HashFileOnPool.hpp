#pragma once
// The digests of a file on disk, computed on the blocking pool (apart from
// HashFile.hpp, which blocking code includes without the scheduler).

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net {

// The digests of hash_file. A file of `size` bytes at least kDigestPerJobBytes
// asked for more than one distinct algorithm gets one job per algorithm, each
// reading the file on its own (the page cache serves the other reads), joined
// with the scheduler's join_all: a large file is then verified in the time of
// its slowest digest instead of the sum of them.
inline constexpr std::uint64_t kDigestPerJobBytes = 4 << 20;
rt::Task<Result<FileDigests>> hash_file_on_pool(std::filesystem::path path, std::uint64_t size,
                                              digest::Algorithm algorithm, std::vector<digest::Algorithm> extra);

}  // namespace tarnel::net

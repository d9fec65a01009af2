#pragma once
// Extracts an archive on the blocking pool.

#include <filesystem>

#include "tarnel_compression/Extractor.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::compression {

// Recognises a zip, tar or gzip-compressed tar archive by its leading bytes
// and extracts every entry into `dest` with the rules of `extract_archive`.
rt::Task<Result<void>> decompress(std::filesystem::path archive, std::filesystem::path dest);

}  // namespace tarnel::compression

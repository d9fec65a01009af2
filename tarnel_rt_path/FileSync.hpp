#pragma once
// Small blocking file helpers with error values: whole writes, whole-file
// writes that reach the disk, and directory syncs that make a rename durable.
// Reading from folders a user can write is RegularFile.hpp.

#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

enum class CreateMode { Truncate, Exclusive };

// Writes every byte of `bytes` to `fd` (short and interrupted writes go on).
Result<void> write_all(int fd, std::string_view bytes);

// Writes `bytes` to `path` (created, or truncated unless Exclusive) and syncs
// the data to disk before returning. The file is left in place on failure.
Result<void> write_and_sync(const std::filesystem::path& path, std::string_view bytes, CreateMode mode);
// Syncs the data of an existing file.
Result<void> sync_file(const std::filesystem::path& path);
// Syncs a directory, so that renames into it survive a crash.
Result<void> sync_dir(const std::filesystem::path& dir);

}  // namespace tarnel::rt_path

#pragma once
// Small blocking file helpers with error values: whole-file reads that never
// block on what is not a file, whole-file writes that reach the disk, and
// directory syncs that make a rename durable.

#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

enum class CreateMode { Truncate, Exclusive };

// Reads the regular file at `path` (links followed) whole. Any other kind of
// entry (a directory, a named pipe, a socket, a device) is an error naming the
// kind, found without reading from it or waiting on it. A failed open is an
// IoError (IoError::is_not_found when nothing is there).
Result<std::string> read_regular_file(const std::filesystem::path& path);

// Writes `bytes` to `path` (created, or truncated unless Exclusive) and syncs
// the data to disk before returning. The file is left in place on failure.
Result<void> write_and_sync(const std::filesystem::path& path, std::string_view bytes, CreateMode mode);
// Syncs the data of an existing file.
Result<void> sync_file(const std::filesystem::path& path);
// Syncs a directory, so that renames into it survive a crash.
Result<void> sync_dir(const std::filesystem::path& dir);

}  // namespace tarnel::rt_path

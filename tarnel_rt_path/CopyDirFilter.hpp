#pragma once
// Recursive copies of folders: with a filter on relative paths, or whole.
// Both copy only folders, regular files and, when asked, symbolic links: a
// named pipe, a socket or a device below the source is left out with a log
// line (opening one could wait forever or act on the device), and a file
// swapped for one meanwhile is refused, not waited on.

#include <filesystem>
#include <functional>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt_path {

// Given each entry's path relative to the source ("" for the source itself),
// as text; false skips the entry (a folder's contents are still visited).
// Called on a blocking worker.
using CopyFilter = std::function<bool(std::string_view relative)>;

// Walks `source` (the folder itself first, symbolic links below it neither
// followed nor copied, entries the walk cannot read skipped) and copies every kept entry to the
// same relative path under `target`: a folder is created with its parents,
// a regular file is copied (overwriting) after its parent folders are
// created. A relative path that is not valid UTF-8 is never filtered out. At
// most eight copies run at once; every copy is tried, and the result is the
// first failure in walk order.
rt::Task<Result<void>> copy_dir_filter(std::filesystem::path source, std::filesystem::path target, CopyFilter filter);
Result<void> copy_dir_filter_blocking(const std::filesystem::path& source, const std::filesystem::path& target,
                                      const CopyFilter& filter);

// What a copy does with a symbolic link below its source: leaves it out, or
// makes the same link (never a copy of what it leads to).
enum class LinkCopy { Skip, Keep };

// Copies the folder `source` whole to `target`, which does not exist yet:
// folders, regular files with their permission bits, links as `links` says.
// Stops at the first failure. Blocking.
Result<void> copy_tree_blocking(const std::filesystem::path& source, const std::filesystem::path& target,
                                LinkCopy links);

}  // namespace tarnel::rt_path

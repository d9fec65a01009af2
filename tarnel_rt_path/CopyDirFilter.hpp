#pragma once
// Recursive copy of a folder with a filter on relative paths.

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
// anything else is copied as a file (overwriting) after its parent folders are
// created. A relative path that is not valid UTF-8 is never filtered out. At
// most eight copies run at once; the result is the first failure in walk order.
rt::Task<Result<void>> copy_dir_filter(std::filesystem::path source, std::filesystem::path target, CopyFilter filter);
Result<void> copy_dir_filter_blocking(const std::filesystem::path& source, const std::filesystem::path& target,
                                      const CopyFilter& filter);

}  // namespace tarnel::rt_path

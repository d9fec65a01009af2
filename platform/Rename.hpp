#pragma once
// Renaming that never replaces what is already at the target. Blocking.

#include <filesystem>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// Moves `from` to `to` (same file system) unless `to` exists. The error is an
// IoError with the system's code: EEXIST (std::errc::file_exists) when `to`
// exists, nothing moved. Moved as rt_path::move_entry moves: no link followed
// on the way, the entry moved as what it is.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarnel::platform

#pragma once
// Putting written files on disk in one go. Linux: one syncfs per file system
// that holds a listed file. macOS has no whole-file-system flush that waits
// for the data: there it is one F_FULLFSYNC per file.

#include <filesystem>
#include <span>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// Returns once the data of every listed file is on disk, or with the first
// error (a write error the system kept from earlier included). Blocking.
Result<void> flush_files(std::span<const std::filesystem::path> files);

}  // namespace tarnel::platform

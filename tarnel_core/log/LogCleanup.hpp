#pragma once

#include <cstddef>
#include <filesystem>

namespace tarnel::log {

// Keeps the `keep` most recently modified entries of `dir` whose extension is
// "log" and deletes the others as files. A failed deletion is reported on
// standard error; an unlistable directory is left alone.
void cleanup_old_logs(const std::filesystem::path& dir, std::size_t keep);

}  // namespace tarnel::log

#pragma once
// The runtime's temporary directory.

#include <filesystem>

#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::rt_path {

class TempPath {
public:
    // Removes every entry of `temp_dir` on the blocking pool (directories with
    // their contents); failures are logged and skipped; the directory stays.
    static rt::Task<void> cleanup_all(std::filesystem::path temp_dir);
    static void cleanup_all_blocking(const std::filesystem::path& temp_dir);
};

}  // namespace tarnel::rt_path

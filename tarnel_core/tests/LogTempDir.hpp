#pragma once
// File helpers of the log tests, and the test kit's temporary directory.

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/TempDir.hpp"

namespace tarnel::log::testing {

using testkit::TempDir;

inline void touch(const std::filesystem::path& p, std::filesystem::file_time_type when) {
    std::ofstream(p) << "x";
    std::filesystem::last_write_time(p, when);
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarnel::log::testing

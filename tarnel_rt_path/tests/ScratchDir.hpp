/*
 * Gives the tests a temporary directory type and helpers to write, read and count files; binary
 * mode keeps the bytes as given.
 */
#pragma once
// File helpers of the path tests, over the test kit's temporary directory.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/TempDir.hpp"

namespace tarnel::rt_path::testing {

using ScratchDir = testkit::TempDir;

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty text.
inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// Counts direct children only, folders included.
inline std::size_t entry_count(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

}  // namespace tarnel::rt_path::testing

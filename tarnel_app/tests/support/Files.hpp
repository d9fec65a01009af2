#pragma once
// Whole-file reads and writes for tests, and the lines of a text.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::testing {

// Read through the stream's buffer in blocks: a file of tens of MiB takes a
// moment, where a character iterator would take seconds in a sanitized build.
std::string slurp_file(const std::filesystem::path& p);

// Creates the parent folders first.
void put_file(const std::filesystem::path& p, std::string_view text);

// The lines of `text`, without their '\n'; no empty line after a final one.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace tarnel::testing

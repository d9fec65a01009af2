/*
 * Supplies image bytes that tests pack into jars, and a reader that returns a whole file as a
 * string.
 */
#pragma once
// Small files shared by the metadata cache tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tarnel::metadata_loops::test {

// A 1 x 1 PNG.
inline const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80"
    "\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, not
// an error.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tarnel::metadata_loops::test

#pragma once
// The checkout the tests were built from, for the fixture files they read.
// Only SourceTree.cpp holds its absolute path, so no other object depends on
// the folder a clone sits in and clones share the compiler cache.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnel::testkit {

std::filesystem::path source_tree();

// The bytes of a file of the checkout, e.g. "tarnel_platforms/tests/fixtures/x.json".
// Throws std::runtime_error naming the file when it cannot be read.
std::string read_source_file(std::string_view relative);

}  // namespace tarnel::testkit

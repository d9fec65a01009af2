/*
 * Finds files under the folder given by the TARNEL_SOURCE_TREE macro and reads them whole.
 */
#include "testkit/SourceTree.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarnel::testkit {

std::filesystem::path source_tree() { return TARNEL_SOURCE_TREE; }

std::string read_source_file(std::string_view relative) {
    const std::filesystem::path path = source_tree() / relative;
    // Binary mode keeps the bytes exactly as they are on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarnel::testkit

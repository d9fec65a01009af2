/*
 * Moves whole files as raw bytes and splits text into lines; a file that cannot be opened reads as
 * empty text.
 */
#include "tarnel_app/tests/support/Files.hpp"

namespace tarnel::testing {

std::string slurp_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    // Inserting an empty buffer would set failbit on `out`, so an empty file skips it.
    if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
    return std::move(out).str();
}

void put_file(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(pos, end - pos));
        // "a\n\nb\n" gives "a", "", "b": after the last newline pos is 5, the size, and the loop
        // ends.
        pos = end + 1;
    }
    return out;
}

}  // namespace tarnel::testing

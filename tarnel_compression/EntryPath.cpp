/*
 * Judges entry names and link targets by their text alone; the disk is not consulted, so links
 * already there are not seen here. Both checks split text with `components`, which makes them
 * agree on separators.
 */
#include "tarnel_compression/EntryPath.hpp"

#include <cctype>
#include <vector>

namespace tarnel::compression {

namespace fs = std::filesystem;

namespace {

// The parts are views into `text`, which must outlive them. "a\./b//c" gives a, b and c.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            std::string_view part = text.substr(start, i - start);
            if (!part.empty() && part != ".") out.push_back(part);
            start = i + 1;
        }
    }
    return out;
}

bool has_drive_letter(std::string_view name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

}  // namespace

std::variant<fs::path, std::string> safe_relative_path(std::string_view name) {
    // C calls stop at a NUL, so the name checked and the name used would differ.
    if (name.find('\0') != std::string_view::npos) return std::string("the name holds a NUL character");
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::string("the path is absolute");
    if (has_drive_letter(name)) return std::string("the path starts with a drive letter");
    fs::path out;
    for (auto part : components(name)) {
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (part == "..") return std::string("it would land outside the destination");
        out /= std::string(part);
    }
    // Still empty for names such as "" and "./".
    return out;
}

bool link_stays_inside(const fs::path& entry, std::string_view target) {
    if (target.empty() || target.front() == '/' || target.front() == '\\' || has_drive_letter(target)) return false;
    std::vector<std::string> stack;
    for (const auto& part : entry.parent_path()) stack.push_back(part.string());
    for (auto part : components(target)) {
        if (part != "..") {
            stack.emplace_back(part);
            continue;
        }
        // For an entry "a/l" the stack starts as [a]: "../c" ends as [c] and stays inside, while
        // "../../c" meets an empty stack at the second "..".
        if (stack.empty()) return false;
        stack.pop_back();
    }
    return true;
}

}  // namespace tarnel::compression

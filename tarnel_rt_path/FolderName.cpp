/*
 * Checks that a name is one path component and renders refused names for messages.
 * `FolderName::make` runs the check before building the value, so holders of a `FolderName` need
 * not repeat it.
 */
#include "tarnel_rt_path/FolderName.hpp"

#include "tarnel_core/text/Capped.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::rt_path {

// The first matching reason wins, so a 300-byte name with a `/` is reported for the `/`. A name of
// 255 bytes passes and one of 256 does not. The returned views point at string literals and stay
// valid after `name` is gone.
std::optional<std::string_view> folder_name_problem(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name == "." || name == "..") return "it is `.` or `..`";
    if (name.find('/') != std::string_view::npos) return "it holds a `/`";
    if (name.find('\0') != std::string_view::npos) return "it holds a NUL";
    if (name.size() > kMaxFolderNameBytes) return "it is longer than 255 bytes";
    return std::nullopt;
}

std::string readable_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto piece = text::utf8_piece_at(name, i);
        const std::string_view bytes = name.substr(i, piece.size);
        i += piece.size;
        // Control characters are valid UTF-8, so they need their own test: a tab is shown as
        // `\x09`.
        const bool control = piece.size == 1 && (static_cast<unsigned char>(bytes[0]) < 0x20 || bytes[0] == 0x7f);
        if (piece.valid && !control) {
            out += bytes;
            continue;
        }
        for (char c : bytes) out += "\\x" + text::hex_encode(std::string_view(&c, 1));
    }
    return out;
}

std::string FolderNameError::display() const {
    return "`" + text::capped(readable_name(name)) + "` is no folder name: " + std::string(problem);
}

Result<FolderName> FolderName::make(std::string name) {
    if (auto problem = folder_name_problem(name)) return FolderNameError(std::move(name), *problem);
    return FolderName(std::move(name));
}

}  // namespace tarnel::rt_path

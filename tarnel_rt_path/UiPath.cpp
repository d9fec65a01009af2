/*
 * Checks text from the UI before it is used as a name or a path and returns the first problem
 * found. The name check and the path check both run the NUL and UTF-8 check first among their
 * UiPathError refusals.
 */
#include "tarnel_rt_path/UiPath.hpp"

#include "tarnel_core/text/Trim.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::rt_path {

std::string UiPathError::display() const { return "`" + what + "` " + reason; }

Result<void> check_ui_text(std::string_view text, std::string_view what) {
    // NUL needs its own test, since it is a valid UTF-8 character and would pass the next line.
    if (text.find('\0') != std::string_view::npos) return UiPathError(std::string(what), "contains a NUL character");
    if (!text::valid_utf8(text)) return UiPathError(std::string(what), "is not valid UTF-8");
    return ok();
}

Result<void> check_ui_text_bytes(std::string_view text, std::string_view what, std::size_t max_bytes) {
    if (text.size() > max_bytes)
        return UiPathError(std::string(what), "is longer than " + std::to_string(max_bytes) + " bytes");
    return ok();
}

Result<void> check_ui_name(std::string_view text, std::string_view kind, std::string_view what) {
    // Empty is tested before blank, because an empty text also trims to nothing and would be
    // reported as blank.
    if (text.empty()) return Error::msg(std::string(kind) + " name cannot be empty");
    if (text::trim(text).empty()) return Error::msg(std::string(kind) + " name cannot be blank");
    TRY(check_ui_text(text, what));
    return check_ui_text_bytes(text, what, kMaxUiNameBytes);
}

Result<std::filesystem::path> absolute_path_from_ui(std::string_view text, std::string_view what) {
    TRY(check_ui_text(text, what));
    if (!text.starts_with('/')) return UiPathError(std::string(what), "is not an absolute path");
    return std::filesystem::path(text);
}

}  // namespace tarnel::rt_path

#pragma once
// Checks that keep extracted entries inside their destination.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace tarnel::compression {

// The entry name as a relative path (empty for the destination itself), or
// why it is refused: a NUL character, an absolute path, a drive letter or a
// ".." component. Both '/' and '\' separate components.
std::variant<std::filesystem::path, std::string> safe_relative_path(std::string_view name);

// Whether a symbolic link at `entry` (relative to the destination) pointing to
// `target` stays inside the destination.
bool link_stays_inside(const std::filesystem::path& entry, std::string_view target);

}  // namespace tarnel::compression

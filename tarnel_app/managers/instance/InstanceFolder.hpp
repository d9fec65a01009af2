#pragma once
// Folder names of instances under `instances`, derived from display names:
// made safe for file systems, cut to the path budget and made unique.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "tarnel_app/managers/instance/InstanceManager.hpp"

namespace tarnel::instance {

// Longest folder name before a numeric suffix: a path component may not
// exceed 255 bytes and the suffix adds up to three.
inline constexpr std::size_t kMaxFolderNameBytes = 252;

// Trims Unicode white space, prefixes reserved device names with "_",
// replaces a leading or trailing '~' or '.', and replaces " * / : < > ? \ ^ |.
std::string sanitize_name(std::string_view name);
// The longest prefix of whole grapheme clusters that keeps `directory`/name
// within the path budget and the name within kMaxFolderNameBytes.
std::string truncate_name(std::string_view name, const std::filesystem::path& directory);

// A free folder name for `name` under <runtime_root>/instances and its path.
// Blocking file-system queries; callers hold `path_lock` until the folder exists.
Result<std::pair<std::string, std::filesystem::path>> next_folder(const std::filesystem::path& runtime_root,
                                                                  std::string_view name);
Result<std::pair<std::string, std::filesystem::path>> next_folder(InstanceManagerRef self, std::string_view name);

}  // namespace tarnel::instance

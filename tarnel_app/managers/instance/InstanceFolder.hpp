#pragma once
// Folder names of instances under `instances`, derived from display names:
// made safe for file systems, cut to the path budget and made unique.

#include <cstddef>
#include <filesystem>
#include <optional>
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

// A free folder name for `name` in the folder `instances` and its path.
// A name with a NUL or that is not UTF-8 is refused (rt_path::check_ui_text).
// Blocking file-system queries; callers hold `path_lock` until the folder exists.
Result<std::pair<rt_path::FolderName, std::filesystem::path>> next_folder(const std::filesystem::path& instances,
                                                                          std::string_view name);
Result<std::pair<rt_path::FolderName, std::filesystem::path>> next_folder(InstanceManagerRef self,
                                                                          std::string_view name);

// A folder that is being renamed holds this file, naming the instance whose
// row is to follow it and the name the row is to get. A rename cut short
// between the folder and its row (the service killed) leaves a folder that no
// row names and a row whose folder is gone; the marker lets the next start-up
// scan finish it.
inline constexpr std::string_view kRenameMarkerName = ".renaming.json";

struct PendingRename {
    InstanceId instance;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(PendingRename, (), (instance, name))

// Writes the marker into `dir` (atomically, synced). Blocking.
Result<void> write_rename_marker(const std::filesystem::path& dir, const PendingRename& rename);
// The rename a marker in `dir` records; nothing when there is none or it cannot
// be read (a damaged marker file is removed, anything else in its place passed
// over, each with a warning). Blocking.
std::optional<PendingRename> read_rename_marker(const std::filesystem::path& dir);
// Removes the marker from `dir`, if any. Blocking.
Result<void> remove_rename_marker(const std::filesystem::path& dir);

}  // namespace tarnel::instance

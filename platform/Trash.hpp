#pragma once
// The user's trash. Linux: the freedesktop.org trash of the user,
// $XDG_DATA_HOME/Trash (or ~/.local/share/Trash): the entry goes to `files`,
// its origin and deletion time to `info/<name>.trashinfo`.

#include <filesystem>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// An entry the trash holds, with what puts it back.
struct TrashedEntry {
    std::filesystem::path origin;  // where it was
    std::filesystem::path file;    // the entry in the trash
    std::filesystem::path info;    // its trash information
};

// Moves a file or folder (with its contents) to the trash. Blocking.
Result<TrashedEntry> move_to_trash(const std::filesystem::path& path);

// Puts a trashed entry back where it was (moved back, or copied back and
// removed from the trash when the trash is on another file system) and
// removes its trash information; refused when something took its place.
// Blocking.
Result<void> restore_from_trash(const TrashedEntry& entry);

// The trash folder used by move_to_trash.
std::filesystem::path trash_directory();

}  // namespace tarnel::platform

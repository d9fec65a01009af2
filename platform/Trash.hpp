#pragma once
// The user's trash. Linux: the freedesktop.org trash of the user,
// $XDG_DATA_HOME/Trash (or ~/.local/share/Trash): the entry goes to `files`,
// its origin and deletion time to `info/<name>.trashinfo`.

#include <filesystem>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// Moves a file or folder (with its contents) to the trash. Blocking.
Result<void> move_to_trash(const std::filesystem::path& path);

// The trash folder used by move_to_trash.
std::filesystem::path trash_directory();

}  // namespace tarnel::platform

#pragma once
// The user's standard folders. macOS: the home folder, ~/Documents and
// ~/Library/Application Support. Linux: $HOME (or the password database),
// $XDG_DOCUMENTS_DIR (or ~/Documents) and $XDG_DATA_HOME (or ~/.local/share).
// Relative environment values are ignored, as the XDG rules say.

#include <filesystem>
#include <optional>

namespace tarnel::platform {

struct UserDirs {
    std::filesystem::path home;
    std::optional<std::filesystem::path> documents;
    std::filesystem::path application_data;
};

// None when no home folder is known.
std::optional<UserDirs> user_dirs();

}  // namespace tarnel::platform

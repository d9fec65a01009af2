#pragma once
// Emptying a folder of the runtime without ever following a symbolic link:
// the folder and everything below it are opened relative to their parent's
// descriptor with O_NOFOLLOW, so a link (there before, or swapped in during the
// walk) is removed as a link and never leads the removal anywhere else.
// Blocking.

#include <filesystem>
#include <functional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

enum class EmptyDirOutcome { Emptied, Missing };

// Removes everything inside `root`/`name` (a single name), which stays as an
// empty folder. `on_entry` runs after each removal attempt of an entry that is
// not a folder, whether it succeeded or not. Entries that cannot be read or
// removed are skipped. Missing: `root`/`name` does not exist. Fails when it is
// a symbolic link (never followed), not a folder, or cannot be opened.
Result<EmptyDirOutcome> empty_dir_in(const std::filesystem::path& root, const std::string& name,
                                     const std::function<void()>& on_entry);

}  // namespace tarnel::platform

/*
 * Finds the user's folders from environment variables, with defaults below the home folder. An
 * unset, empty or relative variable counts as missing. Without a home folder the whole answer is
 * nullopt, even if the other variables are set.
 */
#include "platform/UserDirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnel::platform {

namespace fs = std::filesystem;
namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

}  // namespace

std::optional<UserDirs> user_dirs() {
    std::optional<fs::path> home = absolute_env("HOME");
    if (!home) {
        // The entry lies in storage that later calls may overwrite, so its path is copied at once.
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) home = fs::path(pw->pw_dir);
    }
    if (!home) return std::nullopt;
    UserDirs dirs;
    dirs.home = *home;
    dirs.documents = absolute_env("XDG_DOCUMENTS_DIR").value_or(*home / "Documents");
    dirs.application_data = absolute_env("XDG_DATA_HOME").value_or(*home / ".local" / "share");
    return dirs;
}

}  // namespace tarnel::platform

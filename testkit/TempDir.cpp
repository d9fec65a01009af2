/*
 * Creates a uniquely named folder and deletes it with its contents on destruction, ignoring errors
 * there.
 */
#include "testkit/TempDir.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace tarnel::testkit {

TempDir::TempDir(std::string_view prefix) {
    // mkdtemp replaces the X's in place, so the pattern must be writable and holds the final path
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    path_ = pattern;
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Rights are restored on a folder before the iterator descends into it. Links are skipped
    // because changing permissions through one would alter its target, possibly outside this
    // folder.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    // A file still being closed in the background can reappear once: try again.
    for (int i = 0; i < 5 && fs::exists(path_, ignored); ++i) fs::remove_all(path_, ignored);
}

}  // namespace tarnel::testkit

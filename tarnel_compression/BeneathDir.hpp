#pragma once
// Internal to extraction: a folder opened once, and the paths beneath it
// reached with openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), so that no
// symbolic link on disk, there before or made by the extraction, can lead a
// write outside. Blocking.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/Fd.hpp"

namespace tarnel::compression::detail {

using rt_path::Fd;

enum class LinkEnd {
    Inside,   // the link resolves beneath the folder (or stops at a missing entry beneath it)
    Outside,  // it climbs above the folder, or an absolute target is on its way
    Loop,     // too many links on its way
};

class BeneathDir {
public:
    // Opens `dir`, which must be an existing folder.
    static Result<BeneathDir> open(const std::filesystem::path& dir);

    const std::filesystem::path& path() const { return path_; }

    // The folder `rel` (a relative path of plain components; empty for this
    // folder itself), reached without following any link. With `create`,
    // missing folders are made, and each is passed to `created` (its path
    // relative to this folder) right after it was made. Fails with the errno
    // of the step that failed: ELOOP for a link on the way, ENOTDIR for a
    // file on the way, ENOENT for a missing folder when not creating.
    struct Opened {
        Fd fd;
        int error = 0;
    };
    Opened open_dir(const std::filesystem::path& rel,
                    const std::function<void(const std::filesystem::path&)>* created = nullptr) const;

    // Where a symbolic link at `rel` pointing to `target` leads, following the
    // links on disk as the kernel would. Components that do not exist are
    // taken as folders, so a link that dangles now still counts as outside
    // when it would climb out once they are made.
    LinkEnd resolve_link(const std::filesystem::path& rel, std::string_view target) const;

private:
    BeneathDir(std::filesystem::path path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    Fd fd_;
};

}  // namespace tarnel::compression::detail

#pragma once
// A new file in a folder that has no name until it is given one: written,
// synced and then named, it appears whole, and one never named leaves nothing
// behind. Naming it is one entry added to the folder, where a named temporary
// file renamed into place adds two and removes one. Blocking.
// (Linux: O_TMPFILE, named with linkat, through the descriptor itself where
// the kernel lets its opener do that (6.10 and later), else through
// /proc/self/fd. macOS has no such files: `create` answers none there, and
// the caller writes a named temporary file instead.)

#include <cstddef>
#include <filesystem>
#include <optional>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

class UnnamedFile {
public:
    // A new, empty file open for reading and writing in `folder`. None when
    // this system or the folder's file system has no unnamed files, when they
    // could not be named here, or when `at_most_open` of them are open in
    // this process already (each holds a descriptor until it goes). The error
    // is an IoError with the system's code: ENOENT when `folder` is missing.
    static Result<std::optional<UnnamedFile>> create(const std::filesystem::path& folder, std::size_t at_most_open);

    UnnamedFile(UnnamedFile&& other) noexcept;
    UnnamedFile& operator=(UnnamedFile&& other) noexcept;
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;
    // Closes the descriptor: a file never named is gone.
    ~UnnamedFile();

    int fd() const { return fd_; }

    // Gives the file the name `path` in the folder it was created in (a file
    // can be given more than one). The error is an IoError with the system's
    // code: EEXIST (std::errc::file_exists) when `path` exists, nothing changed.
    Result<void> link_as(const std::filesystem::path& path) const;

    // Gives up the descriptor to the caller, who closes it: for a file that
    // has a name now, and so no longer counts among the unnamed ones.
    int release() &&;

    // Unnamed files of this process open now.
    static std::size_t open_count();

private:
    explicit UnnamedFile(int fd) : fd_(fd) {}
    void reset();

    int fd_ = -1;
};

}  // namespace tarnel::platform

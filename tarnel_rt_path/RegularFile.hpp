#pragma once
// Reading files in folders that a user or a game can write. Only a regular
// file is ever opened: a directory, a named pipe, a socket or a device is
// refused from its metadata, without opening it (opening a device can act on
// it) and without waiting on it (a named pipe would wait for a writer), and
// what is swapped in between is caught by a check of the opened entry. Reads
// that end in memory carry a size cap. Blocking: run these on the blocking pool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_scheduler/FileReader.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt_path {

// Whether a symbolic link as the path's last component is followed. Links
// further up the path are always followed.
enum class FinalLink { Follow, Refuse };

// The entry is not a regular file: `kind` is "a directory", "a named pipe",
// "a socket", "a character device", "a block device", "a symbolic link" (only
// with FinalLink::Refuse) or "an entry of unknown kind".
class NotRegularFileError final : public ErrorValue {
public:
    NotRegularFileError(std::filesystem::path path, std::string kind) : path(std::move(path)), kind(std::move(kind)) {}
    std::filesystem::path path;
    std::string kind;
    // "<path> is not a regular file but a named pipe"
    std::string display() const override;
    std::string_view type_name() const override { return "NotRegularFileError"; }
};

// The file holds more than the reader takes.
class FileTooLargeError final : public ErrorValue {
public:
    FileTooLargeError(std::filesystem::path path, std::uint64_t limit) : path(std::move(path)), limit(limit) {}
    std::filesystem::path path;
    std::uint64_t limit;
    // "<path> is larger than <limit> bytes"
    std::string display() const override;
    std::string_view type_name() const override { return "FileTooLargeError"; }
};

struct RegularFile {
    Fd fd;               // open for reading, positioned at the start
    std::uint64_t size;  // at the time of opening
};

// Opens `path` for reading when it is a regular file. A failed look-up or open
// is an IoError (IoError::is_not_found when nothing is there); anything but a
// regular file is a NotRegularFileError.
Result<RegularFile> open_regular_file(const std::filesystem::path& path, FinalLink links);
// The same on the blocking pool, as a reader of the runtime.
rt::Task<Result<rt::FileReader>> open_regular_reader(std::filesystem::path path, FinalLink links);

// The rest of `fd`; a FileTooLargeError naming `path` once more than
// `max_bytes` arrive (a file that grows while it is read is refused too).
Result<std::string> read_bounded(int fd, std::size_t max_bytes, const std::filesystem::path& path);

// The whole regular file at `path`, refused before reading when its size is
// past `max_bytes`.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                      FinalLink links = FinalLink::Follow);

}  // namespace tarnel::rt_path

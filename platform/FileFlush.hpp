#pragma once
// Putting many written files on disk without a journal commit per file: the
// writeback of a large file may start while it is written, piece by piece, or
// when it is closed, and the files are synced together at the end, several at
// once, so that their commits are shared.
// (Linux: sync_file_range, then fdatasync from a few threads, or one syncfs
// for many files. macOS would use F_FULLFSYNC per file, and nothing when a
// file is closed.)

#include <cstdint>
#include <filesystem>
#include <span>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// Starts writing the file's data to disk without waiting. Failures are left
// to the later sync, which reports them.
void start_writeback(int fd);
// The same for `length` bytes from `offset`.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

// How `flush_files` syncs.
enum class FlushScope {
    // A handful of files one by one, several at once; many with one sync of
    // each file system they are on (which also writes what other programs
    // left pending there).
    ByCount,
    // One sync of each file system, however few the files: for a caller that
    // synced them a moment ago, so that little else is pending there, or that
    // syncs them so before it is done anyway, where a sync per file costs a
    // journal commit each and the threads that wait for them take turns to
    // start on a busy machine.
    FileSystems,
};

// Returns once the data of every listed file is on disk, or with the first
// error (a write error the system kept from earlier included). Files are
// named by their paths or, those without a name, by descriptors open on them.
// Blocking.
Result<void> flush_files(std::span<const std::filesystem::path> files, std::span<const int> open_files = {},
                         FlushScope scope = FlushScope::ByCount);

}  // namespace tarnel::platform

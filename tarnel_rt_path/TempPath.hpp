#pragma once
// The runtime's temporary directory `temp`: uniquely named temporary entries
// and the atomic file write built on them. The directory is emptied at every
// start-up.

#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/TempEntry.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt_path {

class TempPath {
public:
    explicit TempPath(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& to_path() const { return path_; }

    // A new empty folder directly in `temp`, named "<unix millis>-<counter>"
    // (the process-wide counter moves on until the name is free). `temp`
    // itself must exist. Failure: the I/O error of the creation.
    Result<TempEntry> maketmpdir() const;
    // A new empty file directly in `temp`, named like `maketmpdir`; created
    // exclusively, so that no two callers ever get the same one.
    Result<TempEntry> maketmpfile() const;

    // Writes `bytes` to a new temporary file, syncs it to disk and moves it
    // onto `target` (TempEntry::try_rename_or_move), then syncs the target's
    // folder. The target is replaced whole or not at all; on failure the
    // temporary file is removed.
    Result<void> write_file_atomic_blocking(const std::filesystem::path& target, std::string_view bytes) const;
    // The same on the blocking pool.
    rt::Task<Result<void>> write_file_atomic(std::filesystem::path target, std::string bytes) const;

    // Removes every entry of `temp_dir` on the blocking pool (directories with
    // their contents, links as links: rt_path::empty_folder); failures are
    // logged and skipped; the directory stays. A `temp_dir` that is a link is
    // not emptied.
    static rt::Task<void> cleanup_all(std::filesystem::path temp_dir);
    static void cleanup_all_blocking(const std::filesystem::path& temp_dir);

private:
    std::filesystem::path path_;
};

}  // namespace tarnel::rt_path

#pragma once
// Files that land before their data is on disk. The journal of a batch names
// every file it may land (with its size and checksum) and is on disk before
// the first one lands; it goes once the landed files are flushed. A journal
// found at start-up is of a run that ended before its flush (a kill, a power
// cut): its files are checked again, and those that no longer match are
// removed, so that the next check fetches them instead of accepting what the
// cut left.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::net {

class LandingJournal {
public:
    // Writes the journal of `files` into `dir` (created) and syncs it, with
    // its folder. Blocking.
    static Result<std::shared_ptr<LandingJournal>> open(const std::filesystem::path& dir,
                                                        std::span<const Downloadable> files);

    LandingJournal(const LandingJournal&) = delete;
    LandingJournal& operator=(const LandingJournal&) = delete;

    // Files now in place, their data perhaps not yet on disk. Any thread.
    void landed(std::span<const std::filesystem::path> paths);
    // Puts every landed file's data on disk, then removes the journal. On a
    // failure the journal stays, for the next start. Blocking.
    Result<void> flush();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit LandingJournal(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path path_;
    std::mutex mutex_;  // guards landed_
    std::vector<std::filesystem::path> landed_;
};

struct JournalRecovery {
    std::size_t journals = 0;
    std::size_t removed = 0;  // files that did not match their journal
};

// Checks the files of every journal left in `dir` and removes the journals.
// A file without a checksum cannot be told right and is removed too; a file
// named outside `root` is never touched. Run at start-up, before anything can
// download (blocking). An entry of `dir` that is not a regular file (a
// directory, a link, a named pipe) is passed over with a warning and stays; a
// file too large to be a journal is removed with a warning; a cut or
// malformed journal is checked as far as it goes. A journal whose read fails
// otherwise stays and fails the call, once the others have been checked.
Result<JournalRecovery> recover_landing_journals(const std::filesystem::path& dir, const std::filesystem::path& root);

}  // namespace tarnel::net

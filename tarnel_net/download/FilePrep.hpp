#pragma once
// Internal, blocking: what is already on disk for one file, and the part file
// an attempt writes into.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Downloadable.hpp"
#include "tarnel_net/download/PartSink.hpp"

namespace tarnel::net::detail {

// "<target>.__vxl_part~"
std::filesystem::path part_path_of(const std::filesystem::path& target);

struct Validation {
    bool valid = false;
    std::uint64_t size = 0;  // of the file found
};

// Present, of the declared size when one is given, and with `deep` of the
// declared checksum when one is given. A file that cannot be read is invalid.
Validation validate_target(const Downloadable& file, bool deep);

// Checks many files as validate_target does, looking each up from an open
// folder it shares with its neighbours: a list's files lie in few folders
// (a game's asset objects in one), and a lookup through the whole path costs
// most of a size check. Files are given in order; `next` is the one checked
// after this, when known (it tells which folder to open).
class TargetChecker {
public:
    explicit TargetChecker(bool deep) : deep_(deep) {}
    ~TargetChecker();
    TargetChecker(const TargetChecker&) = delete;
    TargetChecker& operator=(const TargetChecker&) = delete;

    Validation check(const Downloadable& file, const Downloadable* next);

private:
    bool deep_;
    std::string folder_;  // the open folder's path, without its last '/'
    int fd_ = -1;
};

// The folders of one batch's targets, as the batch found them: those it
// created itself held nothing then. A target in such a folder, looked at by
// its first attempt, is missing and so is its part file, so that attempt
// opens its file without looking first: a missing name costs a search of the
// folder's entries for each look. Each folder is created at most once, by
// one mkdir before the first file goes in (its parents too when missing),
// not by an open that fails first. Whatever another program puts there later
// is met by the landing, which never replaces a file unnoticed. Shared by the
// batch's workers; blocking (a mkdir).
class BatchFolders {
public:
    // The batch created the folder of `target` (see `ensure`).
    bool made(std::string_view target) const;
    // Creates the folder of `target` with the folders above it when missing,
    // once per folder; true when this batch created it (now or before),
    // false when it was there already or could not be created (the open of
    // the file then reports why).
    bool ensure(std::string_view target);

private:
    mutable std::mutex mutex_;
    std::map<std::string, bool, std::less<>> seen_;  // folder -> made by this batch
};

struct PrepareArgs {
    bool check_target = false;  // skip the download when the target is valid
    bool deep_check = false;
    bool resume = false;  // keep the bytes of an existing part file
    std::optional<std::string> validator;  // of those bytes, when known
    std::uint64_t unsized_bound = 0;       // of a file without a declared size
    std::size_t unnamed_at_most = 0;       // unnamed files this process may hold open (unnamed_files_at_most)
    BatchFolders* folders = nullptr;       // of the batch; none: each file looks for itself
};

// Unnamed files waiting for their landing hold at most a quarter of the
// descriptors this process may have, and no more than 512 (four landing
// groups: those that arrive while a slow sync lands the one before): the
// table the service reserves at start then holds them without growing.
std::size_t unnamed_files_at_most();

struct Prepared {
    bool already_valid = false;
    std::uint64_t valid_size = 0;
    std::shared_ptr<PartSink> sink;  // when a download is needed
};

// Validates the target when asked; otherwise (or when it is not valid)
// removes a wrong target, creates the parent folders and opens the part
// file, resuming it when allowed (its bytes are hashed again with the rest).
// A target asked to be checked whose folder the batch created is taken as
// missing without a look (see BatchFolders).
// The part file is never opened through a link: anything but a regular file
// or a folder there is removed.
Result<Prepared> prepare_attempt(const Downloadable& file, const PrepareArgs& args, ProgressReporter& progress);

// `prepare_attempt` when it hashes nothing (a few metadata calls, fit for the
// event loop); none when a target on disk would have to be read.
std::optional<Result<Prepared>> prepare_attempt_without_reading(const Downloadable& file, const PrepareArgs& args,
                                                                ProgressReporter& progress);

}  // namespace tarnel::net::detail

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
#include <vector>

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
// created itself held nothing then, and one that was there already it lists
// once (up to a bound), so that a name it did not list was missing then. A
// target missing then with its part file, looked at by its first attempt, is
// taken as missing, so that attempt opens its file without looking first: a
// missing name costs a search of the folder's entries for each look, where
// the listing read them once. Each folder is created at most once, by one
// mkdir before the first file goes in (its parents too when missing), not by
// an open that fails first. Whatever another program puts there later is met
// by the landing, which never replaces a file unnoticed. Shared by the
// batch's workers; blocking (a mkdir, a listing).
class BatchFolders {
public:
    // The folders listed hold at most `listed_at_most` entries together: a
    // folder met past that bound is not listed, its files are looked for one
    // by one (a batch of a few files into a full folder reads no more of it
    // than it would look up).
    explicit BatchFolders(std::size_t listed_at_most = 0) : listing_left_(listed_at_most) {}

    // `target` and its part file were missing when the batch came to their
    // folder (see `ensure`).
    bool missing(std::string_view target) const;
    // Creates the folder of `target` with the folders above it when missing,
    // once per folder, or lists it when it is there; then as `missing`
    // (false when it could not be created: the open of the file then reports
    // why).
    bool ensure(std::string_view target);
    // Creates `folder` ahead of its files when it is missing, as `ensure`
    // would, so that no file waits for a mkdir in a folder whose blocks a
    // sync is writing; a folder that is there is left to `ensure`.
    void create_ahead(const std::string& folder);

private:
    struct Folder {
        bool made = false;    // by this batch: empty then
        bool listed = false;  // `names` holds every name it had then
        // Hashes of the names listed, sorted: a name whose hash is there was
        // present, or shares a hash with one that was (and is looked up).
        std::vector<std::uint64_t> names;
    };
    static bool missing_from(const Folder& folder, std::string_view target);
    void list(const std::string& path, Folder& folder);

    mutable std::mutex mutex_;
    std::map<std::string, Folder, std::less<>> seen_;
    std::size_t listing_left_;
};

// The folders of the targets, each once, in the order of their first file.
std::vector<std::string> target_folders(const std::vector<Downloadable>& files);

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
// A target asked to be checked that was missing when the batch came to its
// folder is taken as missing without a look (see BatchFolders).
// The part file is never opened through a link: anything but a regular file
// or a folder there is removed.
Result<Prepared> prepare_attempt(const Downloadable& file, const PrepareArgs& args, ProgressReporter& progress);

// `prepare_attempt` when it hashes nothing (a few metadata calls, fit for the
// event loop); none when a target on disk would have to be read.
std::optional<Result<Prepared>> prepare_attempt_without_reading(const Downloadable& file, const PrepareArgs& args,
                                                                ProgressReporter& progress);

}  // namespace tarnel::net::detail

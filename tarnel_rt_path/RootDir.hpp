#pragma once
// A folder of the service's own, opened once, through which every removal,
// emptying and move of the service acts: the runtime folder (opened at
// start-up, set_runtime_root below), or a folder the service writes into that
// lies elsewhere (the user's trash, the folder of a file placed where the user
// chose). Code removes or moves by path with the free functions at the end
// (remove_tree, remove_entry, empty_folder, move_entry), which pick the folder;
// scripts/check_removals.py refuses any other removal or move. An entry is reached from the folder's descriptor one real
// folder at a time (platform/Beneath.hpp): a component on the way that is a
// symbolic link (there before, or swapped in meanwhile) or not a folder fails
// the operation, and the entry acted on is never followed: a link is removed
// or moved as a link, its target untouched. A folder is removed by a walk of
// descriptors, each opened with O_NOFOLLOW.
//
// Paths are given as the layout gives them: absolute beneath the folder's own
// path (compared by their text, so the same spelling as `path()`), or
// relative to it. A path outside it, one that climbs above it, or the folder
// itself is refused before anything is touched. Copies share the descriptor.
// Blocking (run on the blocking pool).
//
//   TRY(rt_path::remove_tree(runtime_path / "instances" / "Old"));  // Gone::Missing when nothing was there
//   TRY(rt_path::move_entry(staged, target, rt_path::RootDir::Replace::Refuse));

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/Fd.hpp"

namespace tarnel::rt_path {

// What a removal found.
enum class Gone { Removed, Missing };

// What is at a path, the entry itself (a link is a link).
enum class EntryKind { Missing, Folder, Link, Other };

// A symbolic link on the way to an entry, or at the entry an emptying acts on:
// never followed, so the operation is refused.
class LinkOnWayError final : public ErrorValue {
public:
    explicit LinkOnWayError(std::filesystem::path link) : link_(std::move(link)) {}
    const std::filesystem::path& link() const { return link_; }
    std::string display() const override;
    std::string debug() const override { return display(); }
    std::string_view type_name() const override { return "LinkOnWayError"; }

private:
    std::filesystem::path link_;
};

// Where a symbolic link beneath the folder leads.
enum class LinkEnd {
    Inside,   // beneath the folder (or at a missing entry beneath it)
    Outside,  // above it, or an absolute target on its way
    Loop,     // through too many links
};

class RootDir {
public:
    // Opens the folder `dir` (which exists; links in its own path are the
    // user's and followed).
    static Result<RootDir> open(const std::filesystem::path& dir);

    const std::filesystem::path& path() const;
    // `p` relative to this folder: its components below the folder, each a
    // plain name. Refused outside it and for the folder itself.
    Result<std::filesystem::path> relative(const std::filesystem::path& p) const;
    // Whether `p` lies beneath this folder (by its text, as `relative`).
    bool holds(const std::filesystem::path& p) const;

    // What is at `p`; an error when a component on the way is a link.
    Result<EntryKind> kind(const std::filesystem::path& p) const;

    // Removes the entry at `p` alone: a file, a link or an empty folder (a
    // folder with anything in it fails, ENOTEMPTY).
    Result<Gone> remove_entry(const std::filesystem::path& p) const;
    // Removes the entry at `p` with everything below it. What can be removed
    // is; the first failure is answered (an IoError naming the entry).
    Result<Gone> remove_tree(const std::filesystem::path& p) const;
    // Removes everything inside the folder `p`, which stays. Entries that
    // cannot be removed are passed over and counted: the number left is
    // answered (0 as well when `p` is missing). `on_entry` runs after each
    // attempt on an entry that is not a folder. Fails when `p` is a link (not
    // followed) or not a folder, or cannot be read.
    Result<std::size_t> empty(const std::filesystem::path& p, const std::function<void()>& on_entry = {}) const;

    enum class Replace { Allow, Refuse };
    // Moves the entry at `from` to `to`, both beneath this folder. With
    // Replace::Refuse, an entry at `to` fails it with EEXIST
    // (std::errc::file_exists), nothing moved.
    Result<void> move(const std::filesystem::path& from, const std::filesystem::path& to, Replace replace) const;
    // The same from beneath this folder to `to` beneath `other` (on the same
    // file system: EXDEV otherwise).
    Result<void> move_to(const std::filesystem::path& from, const RootDir& other, const std::filesystem::path& to,
                         Replace replace) const;

    // Makes `p` a real folder, with the folders that lead to it: a link in
    // the place of one is removed (never followed), a file or any other entry
    // is moved aside beside it as "<name>.set-aside-<date>" (never deleted),
    // and a missing one is made. One line for each entry replaced, to log.
    Result<std::vector<std::string>> make_real_dir(const std::filesystem::path& p) const;

    // The folder `rel` (relative, plain components; empty for this folder)
    // opened as O_PATH, no link followed. With `created`, missing folders are
    // made and each passed to it (relative to this folder) right after it was
    // made. Fails with the errno of the step that failed: ELOOP for a link on
    // the way, ENOTDIR for a file, ENOENT for a missing folder when not making.
    struct Opened {
        Fd fd;
        int error = 0;
    };
    Opened open_dir(const std::filesystem::path& rel,
                    const std::function<void(const std::filesystem::path&)>* created = nullptr) const;

    // Where a symbolic link at `rel` pointing to `target` would lead,
    // following the links on disk as the kernel would. Missing components
    // count as folders, so a link that dangles now still counts as outside
    // when it would climb out once they are made.
    LinkEnd link_end(const std::filesystem::path& rel, std::string_view target) const;

private:
    struct State;
    explicit RootDir(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    int fd() const;

    std::shared_ptr<const State> state_;
};

// The same by path, the one way the service removes, empties or moves what
// it holds. Each acts beneath the runtime folder when that holds the path
// (set once at start-up, before anything is removed), else beneath the folder
// that holds the entry: a place the user chose (an export's file, the trash),
// whose own path is the user's and followed, while the entry acted on never
// is. The runtime folder itself is never acted on.
void set_runtime_root(RootDir root);
// The folder a removal of `p` acts beneath, as above.
Result<RootDir> root_for(const std::filesystem::path& p);

Result<Gone> remove_tree(const std::filesystem::path& p);
Result<Gone> remove_entry(const std::filesystem::path& p);
Result<std::size_t> empty_folder(const std::filesystem::path& p, const std::function<void()>& on_entry = {});
// `from` and `to` each beneath their own folder, as above (on one file
// system: EXDEV otherwise).
Result<void> move_entry(const std::filesystem::path& from, const std::filesystem::path& to,
                        RootDir::Replace replace = RootDir::Replace::Allow);
// What is at `p`, the entry itself; an error when a link is on the way.
Result<EntryKind> entry_kind(const std::filesystem::path& p);
// A link or a file at `p` replaced by a real folder (RootDir::make_real_dir,
// beneath the folder `p` lies in, as above); a folder, or nothing, stays as it
// is. The lines to log, one for each entry replaced.
Result<std::vector<std::string>> make_real_folder(const std::filesystem::path& p);

}  // namespace tarnel::rt_path

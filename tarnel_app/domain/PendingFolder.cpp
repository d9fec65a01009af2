/*
 * Keeps a small marker file in a library folder while the folder and its row may disagree, and
 * carries out whichever ending the marker asks for. settle_pending_folder chooses among the
 * endings: it clears the marker, trashes the folder or deletes it. The functions that take a
 * Rollback tie the same operations to a change, queuing the later work as undo and commit steps.
 * Everything that must outlive a kill is on disk, so the order of writes, moves and removals
 * matters.
 */
#include "tarnel_app/domain/PendingFolder.hpp"

#include <unistd.h>

#include <atomic>
#include <string>

#include <vector>

#include "platform/Trash.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/RecordFile.hpp"

namespace tarnel::domain {

namespace fs = std::filesystem;

namespace {

// The marker's text: empty for a folder removed for good.
constexpr std::string_view kTrashedText = "trash\n";

// A marker that is empty, holds other text or fails to read gives false, which
// settle_pending_folder takes as removal for good.
bool marked_for_trash(const fs::path& folder) {
    auto text = rt_path::read_record_text(folder / kPendingRowMarkerName, 64);
    return text.ok() && *text == kTrashedText;
}

}  // namespace

Result<void> mark_row_pending(const fs::path& folder, FolderEnd end) {
    const fs::path marker = folder / kPendingRowMarkerName;
    const std::string_view text = end == FolderEnd::Trashed ? kTrashedText : std::string_view();
    if (auto r = rt_path::write_and_sync(marker, text, rt_path::CreateMode::Truncate); !r.ok())
        return std::move(r).error().context("failed to mark " + folder.string() + " as not yet recorded");
    // Syncing the marker file does not make its name in the folder durable; without this second
    // sync a crash could lose the marker after the row had changed.
    return rt_path::sync_dir(folder);
}

bool row_pending(const fs::path& folder) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link of this name counts as a
    // marker. A status that cannot be read counts as no marker.
    return fs::exists(fs::symlink_status(folder / kPendingRowMarkerName, ec));
}

Result<void> clear_row_pending(const fs::path& folder) {
    TRY(rt_path::remove_entry(folder / kPendingRowMarkerName));
    return ok();
}

// A name in the runtime folder's `temp` (emptied at every start) that no other
// removal of this process takes.
fs::path parking_place(const fs::path& folder) {
    static std::atomic<std::uint64_t> counter{0};
    // For /r/instances/abc in process 4711 the first call gives /r/temp/removed-4711-0-abc. The
    // folder must therefore lie exactly two levels below the runtime folder.
    return folder.parent_path().parent_path() / "temp" /
           ("removed-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + folder.filename().string());
}

Result<void> remove_pending_folder(const fs::path& folder) {
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (!fs::exists(status)) return ok();
    // Gone from the library in one step, then removed where a kill leaves it
    // to the start's clean-up of `temp`: never a folder left half removed
    // without its marker.
    if (fs::is_directory(status)) {
        const fs::path parked = parking_place(folder);
        if (rt_path::move_entry(folder, parked, rt_path::RootDir::Replace::Refuse).ok()) {
            // The folder has left the library by now, so an error here concerns only the leftovers
            // in `temp`.
            TRY(rt_path::remove_tree(parked));
            return ok();
        }
    }
    if (fs::is_directory(status)) {
        // Reached when the move to `temp` did not work. The entries are listed before the first is
        // removed, because changing a directory while iterating over it may or may not show in the
        // iteration.
        std::vector<fs::path> entries;
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().filename() != kPendingRowMarkerName) entries.push_back(it->path());
        if (ec) return rt_path::io_error(ec, "failed to list " + folder.string());
        for (const auto& entry : entries) {
            TRY(rt_path::remove_tree(entry));
        }
        if (auto r = clear_row_pending(folder); !r.ok()) return r;
    }
    // What is left is the emptied folder, or the entry itself when `folder` was a link or a file
    // and skipped both branches.
    TRY(rt_path::remove_entry(folder));
    return ok();
}

Result<void> trash_pending_folder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return ok();
    // The marker travels with the folder and is taken off at the place the trash chose. Failing to
    // remove it there is ignored, since the folder has already left the library.
    auto trashed = platform::move_to_trash(folder);
    if (!trashed.ok()) return std::move(trashed).error();
    (void)rt_path::remove_entry(trashed->file / kPendingRowMarkerName);
    return ok();
}

Result<void> settle_pending_folder(const fs::path& folder, bool recorded) {
    if (recorded) return clear_row_pending(folder);
    return marked_for_trash(folder) ? trash_pending_folder(folder) : remove_pending_folder(folder);
}

void settle_placed_folder(Rollback& rollback, const fs::path& folder) {
    // Both steps capture the path by value, because they run after this call has returned.
    rollback.undo("removing the new folder " + folder.string(), [folder] { return remove_pending_folder(folder); });
    rollback.on_commit("clearing the marker of " + folder.string(), [folder] { return clear_row_pending(folder); });
}

Result<void> mark_row_pending(Rollback& rollback, const fs::path& folder, FolderEnd end) {
    // A link on the way is refused before anything is written through it.
    if (TRY(rt_path::entry_kind(folder)) != rt_path::EntryKind::Folder) return ok();
    if (end == FolderEnd::Trashed) {
        // A trash that cannot be made refuses the change before its rows go.
        std::error_code ec;
        const fs::path trash = platform::trash_directory();
        fs::create_directories(trash / "files", ec);
        if (!ec) fs::create_directories(trash / "info", ec);
        if (ec) return rt_path::io_error(ec, "failed to create the trash folder " + trash.string());
    }
    TRY(mark_row_pending(folder, end));
    rollback.undo("clearing the marker of " + folder.string(), [folder] { return clear_row_pending(folder); });
    if (end == FolderEnd::Trashed)
        rollback.on_commit("moving " + folder.string() + " to the trash", [folder] { return trash_pending_folder(folder); });
    return ok();
}

}  // namespace tarnel::domain

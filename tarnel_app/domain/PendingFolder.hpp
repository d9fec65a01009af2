#pragma once
// A folder of the library (an instance's, a server's) that is in place while
// no row names it yet, or that is about to lose its row, holds an empty marker
// for that time: a creation places the folder marked and clears the marker
// once its row is written; a deletion marks the folder before it removes the
// row. A kill in between leaves the marker, and the next start-up scan finishes
// the work: a marked folder that no row names is removed (what it holds was
// left half-made), or moved to the trash when its marker says so (a deletion
// through the trash), the marker of one that a row names is cleared. A folder
// without the marker is never removed for want of a row. Blocking (run on the
// blocking pool).

#include <filesystem>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::domain {

class Rollback;

inline constexpr std::string_view kPendingRowMarkerName = ".pending_row";

// Where a folder whose row went ends: removed for good, or in the trash.
enum class FolderEnd { Removed, Trashed };

// Writes the marker into `folder` (synced).
Result<void> mark_row_pending(const std::filesystem::path& folder, FolderEnd end = FolderEnd::Removed);
// Whether `folder` holds the marker (any entry of its name).
bool row_pending(const std::filesystem::path& folder);
// Removes the marker, if any.
Result<void> clear_row_pending(const std::filesystem::path& folder);
// Removes `folder` with everything in it, the marker last, so that a removal
// cut short leaves the folder marked for the next scan. Links are removed,
// never followed. Nothing to do when `folder` does not exist.
Result<void> remove_pending_folder(const std::filesystem::path& folder);
// Moves `folder` to the trash, then removes the marker from the trashed copy
// (a move cut short leaves the folder marked for the next scan).
Result<void> trash_pending_folder(const std::filesystem::path& folder);
// What a start-up scan does with a folder that holds the marker: one that a
// row names (`recorded`) keeps what it holds and loses the marker, one that no
// row names ends as its marker says (remove_pending_folder, trash_pending_folder).
Result<void> settle_pending_folder(const std::filesystem::path& folder, bool recorded);

// The same as steps of a change (Rollback.hpp). A folder just placed marked
// (before its row is written): undone it is removed, committed its marker is
// cleared.
void settle_placed_folder(Rollback& rollback, const std::filesystem::path& folder);
// Marks a folder whose row is about to go; undone, the marker is cleared;
// committed, the folder ends as `end` says. Nothing to do when `folder` is not
// a folder.
Result<void> mark_row_pending(Rollback& rollback, const std::filesystem::path& folder, FolderEnd end = FolderEnd::Removed);

}  // namespace tarnel::domain

#include "tarnel_app/domain/PendingFolder.hpp"

#include <vector>

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::domain {

namespace fs = std::filesystem;

Result<void> mark_row_pending(const fs::path& folder) {
    const fs::path marker = folder / kPendingRowMarkerName;
    if (auto r = rt_path::write_and_sync(marker, "", rt_path::CreateMode::Truncate); !r.ok())
        return std::move(r).error().context("failed to mark " + folder.string() + " as not yet recorded");
    return rt_path::sync_dir(folder);
}

bool row_pending(const fs::path& folder) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / kPendingRowMarkerName, ec));
}

Result<void> clear_row_pending(const fs::path& folder) {
    TRY(rt_path::remove_entry(folder / kPendingRowMarkerName));
    return ok();
}

Result<void> remove_pending_folder(const fs::path& folder) {
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (!fs::exists(status)) return ok();
    if (fs::is_directory(status)) {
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
    TRY(rt_path::remove_entry(folder));
    return ok();
}

Result<void> settle_pending_folder(const fs::path& folder, bool recorded) {
    return recorded ? clear_row_pending(folder) : remove_pending_folder(folder);
}

void settle_placed_folder(Rollback& rollback, const fs::path& folder) {
    rollback.undo("removing the new folder " + folder.string(), [folder] { return remove_pending_folder(folder); });
    rollback.on_commit("clearing the marker of " + folder.string(), [folder] { return clear_row_pending(folder); });
}

Result<void> mark_row_pending(Rollback& rollback, const fs::path& folder) {
    // A link on the way is refused before anything is written through it.
    if (TRY(rt_path::entry_kind(folder)) != rt_path::EntryKind::Folder) return ok();
    TRY(mark_row_pending(folder));
    rollback.undo("clearing the marker of " + folder.string(), [folder] { return clear_row_pending(folder); });
    return ok();
}

}  // namespace tarnel::domain

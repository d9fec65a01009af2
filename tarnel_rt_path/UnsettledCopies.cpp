/*
 * Keeps one process-wide record of where the marker file goes and whether this run has made it.
 * Tracking sets the place, the first noted copy writes the marker, and settling removes it; a
 * mutex guards each of these steps.
 */
#include "tarnel_rt_path/UnsettledCopies.hpp"

#include <mutex>
#include <optional>

#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::rt_path {
namespace fs = std::filesystem;
namespace {

struct Tracking {
    std::mutex mutex;
    std::optional<fs::path> marker;
    bool made = false;
};

Tracking& tracking() {
    static Tracking t;
    return t;
}

}  // namespace

void track_unsettled_copies(fs::path marker) {
    auto& t = tracking();
    const std::lock_guard lock(t.mutex);
    t.marker = std::move(marker);
    t.made = false;
}

Result<void> note_copy_made() {
    auto& t = tracking();
    // Held through the write and both syncs, so that a second caller cannot go on to its copy
    // before the marker is on disk.
    const std::lock_guard lock(t.mutex);
    if (!t.marker || t.made) return ok();
    if (auto written = write_and_sync(*t.marker, "", CreateMode::Truncate); !written)
        return std::move(written).error().context("failed to note the copies of this run at " + t.marker->string());
    TRY(sync_dir(t.marker->parent_path()));
    // Set last: after a failure it stays false, and the next copy tries again.
    t.made = true;
    return ok();
}

void settle_unsettled_copies() {
    auto& t = tracking();
    const std::lock_guard lock(t.mutex);
    if (!t.marker) return;
    (void)remove_entry(*t.marker);
    t.made = false;
}

bool copies_may_remain(const fs::path& marker) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(marker, ec));
}

}  // namespace tarnel::rt_path

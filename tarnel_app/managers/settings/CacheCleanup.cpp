/*
 * Empties cache folders and cache tables as a background visual task. cleanup_caches admits one
 * cleanup at a time, refuses while other work runs, creates the task and returns its id as soon as
 * the job is spawned. run_cleanup then counts everything, clears the folders, deletes the table
 * rows and compacts the database. The admission flag, the runtime claim and the job ticket travel
 * with the job inside Body, so they last until it ends. Folders and tables add to one shared
 * counter, which drives the progress.
 */
#include "tarnel_app/managers/settings/CacheCleanup.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <memory>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsKeys.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/Storage.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/log/LogCleanup.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::settings {
namespace {

namespace fs = std::filesystem;
using domain::Translation;
using domain::TranslationKey;
using domain::VisualTaskId;

constexpr std::string_view kCleanupLog = "tarnel_app::managers::settings";
// Progress items are 32-bit, so larger counts are held at this value instead of wrapping.
constexpr std::uint64_t kMaxItems = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kReportEvery = 25;
// Small batches keep each DELETE short and let progress move within a large table.
constexpr int kRowsPerStatement = 200;

// Counted and emptied in this order; ModMetadata, ModFileCache and ServerModFileCache stay.
constexpr std::array<std::string_view, 14> kCacheTables{
    "HTTPCache",
    "CurseForgeModImageCache",
    "ModrinthModImageCache",
    "LocalModImageCache",
    "CurseForgeModpackImageCache",
    "ModrinthModpackImageCache",
    "CurseForgeModCache",
    "ModrinthModCache",
    "CurseForgeModpackCache",
    "ModrinthModpackCache",
    "VersionInfoCache",
    "PartialVersionInfoCache",
    "LwjglMetaCache",
    "AssetsMetaCache",
};

// The label is for log lines; the name is the directory below the runtime path.
struct Folder {
    std::string label;
    std::string name;
};

// The order here is the order of clearing. With neither option chosen the list is empty and the
// cleanup has nothing to count.
std::vector<Folder> folders_of(const CacheCleanupSelection& s) {
    std::vector<Folder> out;
    if (s.vexlar) out.push_back({"temp files", "temp"});
    if (s.minecraft) {
        out.push_back({"Minecraft assets", "assets"});
        out.push_back({"Minecraft libraries", "libraries"});
        out.push_back({"native libraries", "natives"});
    }
    return out;
}

// The minimum is taken before the cast, which would otherwise wrap: 4294967300 is shown as
// 4294967295, not as 4.
vtask::ItemProgress item_progress(std::uint64_t done, std::uint32_t total) {
    return vtask::ItemProgress{static_cast<std::uint32_t>(std::min(done, kMaxItems)), total};
}

// Sets the admission flag back when the cleanup ends, however it ends.
struct FlagRelease {
    // Null once moved from, so that just the last owner resets the admission flag.
    std::atomic<bool>* flag;
    explicit FlagRelease(std::atomic<bool>& f) : flag(&f) {}
    // Must null the source. The object is moved from cleanup_caches into Body and on into the
    // coroutine, and a source that kept its pointer would clear the flag while the cleanup still
    // runs.
    FlagRelease(FlagRelease&& o) noexcept : flag(std::exchange(o.flag, nullptr)) {}
    FlagRelease(const FlagRelease&) = delete;
    ~FlagRelease() {
        if (flag) flag->store(false);
    }
};

// What runs now that the cleanup must not run under: a probe's report or a running visual task.
rt::Task<std::optional<std::string>> running_work(AppHandle app, std::optional<VisualTaskId> own_task) {
    auto manager = app->settings_manager(app);
    // The probe is asked first; the task list is fetched only if it reports nothing.
    if (auto what = manager->runtime_work.probe(app)) co_return what;
    auto tasks = co_await vtask::get_tasks(app->visual_task_manager(app));
    for (const auto& t : tasks) {
        // A running cleanup finds its own task in the list and would otherwise stop itself.
        if (own_task && t.id == *own_task) continue;
        // Finished and failed tasks can still be listed but no longer do any work.
        if (t.finished || std::holds_alternative<domain::ProgressFailed>(t.progress)) continue;
        // Worded to fit into a sentence, as in "Cache cleanup stopped: the task ... started while
        // it ran".
        co_return "the task " + std::string(domain::key_name(t.name.key()));
    }
    co_return std::nullopt;
}

// Empties one folder on the blocking pool, reporting every 25th entry and once at the end.
rt::Task<Result<void>> clear_dir_with_progress(fs::path root, std::string name,
                                               std::shared_ptr<std::atomic<std::uint64_t>> removed,
                                               std::shared_ptr<vtask::Subtask> subtask, std::uint32_t total) {
    // Everything is captured by value because the job runs on another thread; the shared pointers
    // keep the counter and the subtask alive there.
    auto job = [root = std::move(root), name = std::move(name), removed, subtask, total]() -> Result<void> {
        auto on_entry = [&] {
            // fetch_add returns the old value, hence the + 1. The counter runs on across folders:
            // after 10 entries in the first, the 15th of the next is number 25 and gets reported.
            const std::uint64_t now = removed->fetch_add(1) + 1;
            if (now % kReportEvery == 0) subtask->update_progress(item_progress(now, total));
        };
        // A link in the folder's place goes as a link (what it points to stays), as at the start.
        auto made = rt_path::make_real_folder(root / name);
        if (!made.ok()) return std::move(made).error();
        for (const auto& line : *made) TLOG_WARN(kCleanupLog, "{}", line);
        auto outcome = rt_path::empty_folder(root / name, on_entry);
        if (!outcome.ok()) return std::move(outcome).error();
        // Covers the entries since the last multiple of 25: with 60 removed, the earlier reports
        // stopped at 50.
        subtask->update_progress(item_progress(removed->load(), total));
        return {};
    };
    // An exception from the pool job becomes an error result, so the caller logs it and goes on to
    // the next folder.
    try {
        co_return co_await rt::spawn_blocking(std::move(job));
    } catch (const std::exception& e) {
        co_return Error::msg(e.what());
    }
}

// All that a running cleanup owns. It is moved into the coroutine and destroyed with it, so every
// way out of run_cleanup gives up the claim and the flag.
struct Body {
    AppHandle app;
    fs::path root;
    // Passed to running_work so that the cleanup does not count itself as other work.
    VisualTaskId task_id = 0;
    vtask::VisualTask task;
    // Shared because the jobs on the blocking pool report through it as well.
    std::shared_ptr<vtask::Subtask> items;
    // Set only when the database is cleaned too; run_cleanup uses it in that branch alone.
    std::optional<vtask::Subtask> compaction;
    CacheCleanupSelection selection;
    rt::AsyncRwLock::WriteGuard hold;
    FlagRelease release;
    rt::RunningJobs::Ticket job;  // the service's stop ends the cleanup before its next folder or table
};

// Fails the task when the service's stop has come; what is removed so far stays removed.
bool stopped_by_service(Body& b) {
    // After a true result the task has been moved from, so the caller must return at once.
    if (!b.job.token().is_cancelled()) return false;
    TLOG_INFO(kCleanupLog, "Cache cleanup stopped: the service is stopping");
    std::move(b.task).fail(Error::msg("Cache cleanup stopped: the launcher's service is stopping"));
    return true;
}

// Takes Body by value so that it lives in the coroutine's own frame; the caller has usually
// returned long before the work is done.
rt::Task<void> run_cleanup(Body b) {
    TLOG_INFO(kCleanupLog, "Starting cache cleanup with selection: {}", serde::debug_string(b.selection));
    const auto& db = *b.app->db_client;

    if (b.selection.vexlar) {
        // Trimming the logs is best effort: an exception is dropped and the caches are still
        // cleared.
        try {
            auto job = [logs = b.root / "__vxl_logs__"] { log::cleanup_old_logs(logs, 10); };
            co_await rt::spawn_blocking(std::move(job));
        } catch (const std::exception&) {
        }
    }

    // Counting comes before any removal, since the progress needs its total up front. Table rows
    // and files are added into one number.
    const auto folders = folders_of(b.selection);
    std::uint64_t count = 0;
    for (const auto& f : folders) {
        auto counting = count_files(b.root / f.name);
        count = saturating_add(count, co_await std::move(counting));
    }
    if (b.selection.vexlar) {
        for (auto table : kCacheTables) {
            auto counting = count_table(db, std::string(table));
            count = saturating_add(count, co_await std::move(counting));
        }
    }
    const auto total = static_cast<std::uint32_t>(std::min(count, kMaxItems));
    b.items->update_progress(vtask::ItemProgress{0, total});
    auto removed = std::make_shared<std::atomic<std::uint64_t>>(0);

    for (const auto& f : folders) {
        if (stopped_by_service(b)) co_return;
        // Asked again before each folder, because other work may have started while the last one
        // was being emptied. Folders already cleared stay empty when this ends the cleanup.
        auto checking = running_work(b.app, b.task_id);
        if (auto busy = co_await std::move(checking)) {
            TLOG_WARN(kCleanupLog, "Cache cleanup stopped before {}: {} is running", f.label, *busy);
            std::move(b.task).fail(Error::msg("Cache cleanup stopped: " + *busy + " started while it ran"));
            co_return;
        }
        auto clearing = clear_dir_with_progress(b.root, f.name, removed, b.items, total);
        auto cleared = co_await std::move(clearing);
        // A folder that cannot be emptied is logged and does not fail the task; the remaining
        // folders and the tables still get their turn.
        if (!cleared.ok()) {
            TLOG_WARN(kCleanupLog, "Failed to clear {} at {}: {}", f.label, serde::debug_string((b.root / f.name).string()),
                      cleared.error().display());
        }
    }

    if (b.selection.vexlar) {
        if (stopped_by_service(b)) co_return;
        for (auto table : kCacheTables) {
            // SQLite accepts LIMIT directly on DELETE only in special builds, so a subquery picks
            // the rows. Table names cannot be bound as parameters; these come from the constant
            // list above.
            const std::string statement = "DELETE FROM " + std::string(table) + " WHERE rowid IN (SELECT rowid FROM " +
                                          std::string(table) + " LIMIT " + std::to_string(kRowsPerStatement) + ")";
            // Repeats until a batch deletes nothing. A table of 450 rows takes four statements:
            // 200, 200, 50 and 0.
            for (;;) {
                auto deleting = db._raw_execute(statement);
                auto deleted = co_await std::move(deleting);
                if (!deleted.ok()) {
                    TLOG_WARN(kCleanupLog, "Failed to clear {}: {}", table, deleted.error().display());
                    // Leaves this table's loop only; the next table is still emptied.
                    break;
                }
                if (*deleted <= 0) break;
                const auto rows = static_cast<std::uint64_t>(*deleted);
                const std::uint64_t now = removed->fetch_add(rows) + rows;
                b.items->update_progress(item_progress(now, total));
            }
        }
        b.items->complete_items();
        b.compaction->update_progress(vtask::OpaqueProgress{false});
        // Deleted rows leave free pages inside the SQLite file. VACUUM rebuilds the file without
        // them, so it has to come after the last DELETE.
        auto vacuuming = db._raw_execute("VACUUM");
        auto vacuum = co_await std::move(vacuuming);
        if (!vacuum.ok()) {
            const std::string text = vacuum.error().display();
            TLOG_ERROR(kCleanupLog, "VACUUM failed: {}", text);
            // Unlike a failed folder or table, a failed VACUUM fails the whole task, although the
            // rows are already gone.
            std::move(b.task).fail(vacuum.error().context("Failed to reclaim cache space: " + text));
            co_return;
        }
        b.compaction->update_progress(vtask::OpaqueProgress{true});
    } else {
        // Without the database part there is no compaction subtask, so completing the items is all
        // that is left.
        b.items->complete_items();
    }

    TLOG_INFO(kCleanupLog, "Cache cleanup complete");
    b.app->invalidate(keys::kGetDbSize);
    std::move(b.task).complete();
}

}  // namespace

rt::Task<Result<VisualTaskId>> cleanup_caches(ManagerRef<SettingsManager> self, CacheCleanupSelection selection) {
    const AppHandle app = self.app;
    SettingsManager& manager = self.manager;
    bool expected = false;
    // Test and set in one step: of two calls arriving together, one finds false and goes on while
    // the other is turned away.
    if (!manager.cache_cleanup_in_progress.compare_exchange_strong(expected, true))
        co_return Error::msg("A cache cleanup is already in progress");
    // Created only after the flag was won. Any earlier, and a refused call would clear the flag of
    // the cleanup that is running. From here on every early return resets it.
    FlagRelease release(manager.cache_cleanup_in_progress);

    std::string busy;
    auto hold = manager.runtime_work.try_claim(app, busy);
    if (!hold) co_return CacheCleanupRefusedError(std::move(busy));
    // The claim is already held while this check suspends. No task of our own exists yet, hence
    // nullopt.
    auto checking = running_work(app, std::nullopt);
    if (auto what = co_await std::move(checking)) co_return CacheCleanupRefusedError(std::move(*what));

    vtask::VisualTask task(Translation::of<TranslationKey::CacheCleanup>());
    auto items = std::make_shared<vtask::Subtask>(task.subtask(Translation::of<TranslationKey::CacheCleanup>()));
    std::optional<vtask::Subtask> compaction;
    if (selection.vexlar) {
        // The items get 0.9 of the weight and the compaction 0.1, as VACUUM reports no steps of
        // its own.
        items->set_weight(0.9f);
        compaction.emplace(task.subtask(Translation::of<TranslationKey::CacheCleanup>()));
        compaction->set_weight(0.1f);
    }
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    // Stands in until run_cleanup has counted and sets the real total; the task is listed before
    // that.
    items->update_progress(vtask::ItemProgress{0, 1});
    const VisualTaskId id = co_await vtask::spawn_task(app->visual_task_manager(app), task);

    // Ownership of the task, the claim and the flag passes to Body here, so the locals must not be
    // used afterwards. A refusal is returned to the caller, but from this point failures show up
    // on the task.
    app->jobs().spawn("a cache cleanup", [&](rt::RunningJobs::Ticket job) {
        return run_cleanup(Body{app, manager.runtime_path(), id, std::move(task), std::move(items),
                                std::move(compaction), selection, std::move(*hold), std::move(release), std::move(job)});
    });
    co_return id;
}

}  // namespace tarnel::settings

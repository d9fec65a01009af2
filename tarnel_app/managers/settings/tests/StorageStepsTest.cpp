/*
 * Builds small file trees in temporary folders and runs the storage steps over them: measuring,
 * counting, clearing with progress and trimming logs. The helpers make files of a given size and
 * read a subtask's progress back out of a task snapshot, the way a watcher of the task gets it.
 * Steps that are coroutines go through a runtime's `block_on`; the blocking functions are called
 * directly. A test that makes a visual task completes it at the end, since an owner destroyed
 * before that marks its task failed.
 */
#include "tarnel_app/managers/settings/StorageSteps.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tarnel_app/tests/support/ServiceProcess.hpp"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using domain::Translation;
using domain::TranslationKey;

void write(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Reads the first active subtask only, and throws if it is not an item one. A subtask that has not
// started, or whose count has reached its total, is not active and gives nullopt.
std::optional<vtask::ItemProgress> item_of(const vtask::VisualTask& task) {
    auto snap = task.make_domain_task(1);
    if (snap.active_subtasks.empty()) {
        // Finished items leave the active list; read them back through the known value.
        return std::nullopt;
    }
    auto& p = std::get<domain::ItemSnapshot>(snap.active_subtasks[0].progress);
    return vtask::ItemProgress{p.current, p.total};
}

TEST(StorageSteps, SizesOfTheRuntimeRoot) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write(root / "vxl_conf.db", 100);  // no write-ahead file: counts 0
    write(root / "temp" / "a", 10);
    write(root / "temp" / "nested" / "b", 20);
    write(root / "__vxl_logs__" / "vxl.log", 5);
    write(root / "assets" / "objects" / "ab" / "abcd", 1000);
    // Lies directly in the root, outside the measured folders, so its 5000 bytes must appear in
    // neither figure, not even through the link to it below.
    write(root / "big", 5000);
    fs::create_directories(root / "libraries");
    fs::create_symlink(root / "big", root / "libraries" / "link.jar");          // not followed
    fs::create_directory_symlink(root / "assets", root / "libraries" / "dir");  // not followed
    // `natives` is missing: 0.

    std::pair<double, double> sizes;
    rt::Runtime runtime(2);
    // The lambda captures nothing: the path is copied into the coroutine's frame, and the result
    // leaves through a reference to `sizes`, which outlives the `block_on` call.
    runtime.block_on([](fs::path r, std::pair<double, double>& out) -> rt::Task<void> {
        out = co_await settings::measure_storage_step(r);
    }(root, sizes));
    // 100 for the database, 10 + 20 for `temp` with its nested folder, and 5 for the log.
    EXPECT_EQ(sizes.first, 135.0);
    EXPECT_EQ(sizes.second, 1000.0);

    write(root / "vxl_conf.db-wal", 7);
    EXPECT_EQ(settings::dir_size_blocking(root / "libraries"), 0u);
    EXPECT_EQ(settings::count_files_blocking(root / "temp"), 2u);
    EXPECT_EQ(settings::count_files_blocking(root / "libraries"), 0u);
    EXPECT_EQ(settings::dir_size_blocking(root / "missing"), 0u);
}

TEST(StorageSteps, ClearingReportsEveryTwentyFifthFile) {
    testing::TempDir outside;
    write(outside.path() / "keep.txt", 3);
    testing::TempDir dir;
    const fs::path cache = dir.path() / "cache";
    // Spreads the files over d0, d1 and d2, ten in each, so clearing has to go into subfolders.
    for (int i = 0; i < 30; ++i) write(cache / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), 1);
    fs::create_directory_symlink(outside.path(), cache / "outside");  // removed as a link, target untouched

    vtask::VisualTask task(Translation::of<TranslationKey::CacheCleanup>());
    auto subtask = task.subtask(Translation::of<TranslationKey::CacheCleanup>());
    std::atomic<std::uint64_t> removed{0};
    // The 100 is only the total to show. It stays above the number of entries, so the subtask is
    // still unfinished afterwards and `item_of` can find it.
    settings::clear_dir_with_progress(cache, removed, subtask, 100);
    // 30 files and the link; the three subfolders are removed too but not counted.
    EXPECT_EQ(removed.load(), 31u);
    auto progress = item_of(task);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->current, 25u);  // 26..31 are reported by the step's final update
    EXPECT_EQ(progress->total, 100u);
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
    // Gives up ownership, so the destructor does not mark the task failed.
    std::move(task).complete();
}

TEST(StorageSteps, ClearCountAndLogSteps) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    for (int i = 0; i < 60; ++i) write(root / "temp" / ("f" + std::to_string(i)), 1);
    for (int i = 0; i < 12; ++i) {
        write(root / "__vxl_logs__" / ("vxl-" + std::to_string(i) + ".log"), 1);
        // Sets the ages by hand, as files written in a row could share a time. Number 0 is the
        // oldest at 100 hours and number 11 the newest at 89.
        fs::last_write_time(root / "__vxl_logs__" / ("vxl-" + std::to_string(i) + ".log"),
                            fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
    }

    vtask::VisualTask task(Translation::of<TranslationKey::CacheCleanup>());
    // A snapshot computes the fraction from the subtasks only when the progress is
    // `ProgressKnown`; a new task starts as indeterminate.
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    auto subtask = task.subtask(Translation::of<TranslationKey::CacheCleanup>());
    std::atomic<std::uint64_t> removed{0};
    // Starts 5 below the largest 32-bit value, so removing ten files takes the 64-bit counter past
    // what an item's 32-bit count can hold.
    std::atomic<std::uint64_t> near_limit{4294967290u};
    auto capped = task.subtask(Translation::of<TranslationKey::CacheCleanup>());
    std::uint64_t counted = 0, missing = 0;
    testing::TempDir second;
    for (int i = 0; i < 10; ++i) write(second.path() / ("g" + std::to_string(i)), 1);

    rt::Runtime runtime(2);
    runtime.block_on([](fs::path r, fs::path other, std::atomic<std::uint64_t>& removed, std::atomic<std::uint64_t>& near,
                        vtask::Subtask& sub, vtask::Subtask& capped, std::uint64_t& counted, std::uint64_t& missing) -> rt::Task<void> {
        // The count has to come before the clearing, which takes it as the subtask's total: 60
        // files counted, then 60 of 60 removed.
        counted = co_await settings::count_files_step(r / "temp");
        missing = co_await settings::count_files_step(r / "nowhere");
        co_await settings::clear_dir_step(r / "temp", removed, sub, static_cast<std::uint32_t>(counted));
        co_await settings::clear_dir_step(other, near, capped, 10);
        co_await settings::cleanup_logs_step(r / "__vxl_logs__");
    }(root, second.path(), removed, near_limit, subtask, capped, counted, missing));

    EXPECT_EQ(counted, 60u);
    EXPECT_EQ(missing, 0u);
    auto snap = task.make_domain_task(1);
    // The first subtask finished at 60 of 60 (no longer active); the second reports the capped count.
    ASSERT_EQ(snap.active_subtasks.size(), 0u);
    EXPECT_EQ(std::get<domain::ProgressKnown>(snap.progress).value, (0.5f * 1.0f) + 0.5f * (4294967295.0f / 10.0f));
    EXPECT_EQ(near_limit.load(), 4294967300u);
    EXPECT_TRUE(fs::is_empty(root / "temp"));
    std::size_t logs = 0;
    for (const auto& e : fs::directory_iterator(root / "__vxl_logs__")) logs += e.path().extension() == ".log";
    EXPECT_EQ(logs, 10u);
    // Two of the twelve logs go, and the oldest must be one of them.
    EXPECT_FALSE(fs::exists(root / "__vxl_logs__" / "vxl-0.log"));
    std::move(task).complete();
}

}  // namespace
}  // namespace tarnel

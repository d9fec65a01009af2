/*
 * Checks the temp folder as a source of unique entries that vanish with their objects, and as the
 * staging place for atomic file writes. The write tests cover a plain replacement, a blocked
 * target, a target on another file system and the variant that needs no TempPath. Most tests end
 * by counting folder entries, because a leftover temp file would not show in the target's
 * contents. The last one empties the whole temp folder.
 */
#include "tarnel_rt_path/TempPath.hpp"

#include <set>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using testing::entry_count;
using testing::read_text;
using testing::write_text;

class TempPathTest : public ::testing::Test {
protected:
    TempPathTest() { fs::create_directories(temp_.to_path()); }

    // Must stay declared before temp_, which is built from this folder's path.
    testing::ScratchDir dir_;
    TempPath temp_{dir_.path() / "temp"};
};

TEST_F(TempPathTest, EntriesAreUniqueAcrossThreadsAndRemovedOnDrop) {
    std::vector<std::vector<fs::path>> made(4);
    {
        // Holds the entries until the block ends; without it each one would be removed at the end
        // of its own loop pass and the counts below would fail.
        std::vector<TempEntry> keep;
        std::mutex mutex;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) {
                    // Odd passes make folders and even ones files, so each thread makes 25 of
                    // both.
                    auto e = (i % 2 ? temp_.maketmpdir() : temp_.maketmpfile());
                    ASSERT_TRUE(e.ok()) << e.error().display();
                    // Needs no lock, because each thread appends only to its own vector and the
                    // outer one is not resized; keep is shared and does need one.
                    made[t].push_back(e->path());
                    std::lock_guard lock(mutex);
                    keep.push_back(std::move(e).value());
                }
            });
        for (auto& th : threads) th.join();

        std::set<fs::path> names;
        for (const auto& v : made) names.insert(v.begin(), v.end());
        // A set drops duplicates, so 4 threads times 50 entries give 200 only if no two paths are
        // equal.
        EXPECT_EQ(names.size(), 200u);
        EXPECT_EQ(entry_count(temp_.to_path()), 200u);
        for (const auto& e : keep) {
            EXPECT_EQ(e.path().parent_path(), temp_.to_path());
            EXPECT_EQ(fs::is_directory(e.path()), e.kind() == TempKind::Dir);
            if (e.kind() == TempKind::File) {
                EXPECT_EQ(fs::file_size(e.path()), 0u);
            }
        }
        // Contents of a folder entry go with it.
        auto dir_entry = std::find_if(keep.begin(), keep.end(), [](auto& e) { return e.kind() == TempKind::Dir; });
        write_text(dir_entry->path() / "a" / "b.txt", "x");
    }
    EXPECT_EQ(entry_count(temp_.to_path()), 0u);
}

TEST_F(TempPathTest, ReleasedEntryStays) {
    fs::path kept;
    {
        auto e = temp_.maketmpdir();
        ASSERT_TRUE(e.ok());
        // Releasing hands over the path and ends the entry's duty to remove it, so the folder
        // outlives the scope.
        kept = std::move(e).value().release();
    }
    EXPECT_TRUE(fs::is_directory(kept));
}

TEST_F(TempPathTest, MissingTempFolderIsAnIoError) {
    TempPath missing(dir_.path() / "nope");
    for (int i = 0; i < 2; ++i) {
        auto r = i == 0 ? missing.maketmpdir() : missing.maketmpfile();
        ASSERT_FALSE(r.ok());
        ASSERT_NE(r.error().find<IoError>(), nullptr);
        EXPECT_TRUE(r.error().find<IoError>()->is_not_found());
    }
    // Neither call may create the missing temp folder as a side effect.
    EXPECT_FALSE(fs::exists(missing.to_path()));
}

TEST_F(TempPathTest, WriteFileAtomicReplacesTheTargetAndLeavesNothingBehind) {
    rt::Runtime rt(2);
    const fs::path target = dir_.path() / "out" / "settings.json";
    // Longer than the new text, so writing over it in place without cutting it would leave a
    // visible tail.
    write_text(target, "old contents that are longer than the new ones");

    auto r = testkit::block_on(rt, temp_.write_file_atomic(target, "new"));

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(entry_count(temp_.to_path()), 0u);
    // Just the target: no helper file may stay beside it.
    EXPECT_EQ(entry_count(target.parent_path()), 1u);
}

TEST_F(TempPathTest, WriteFileAtomicFailureKeepsTheOldTargetAndCleansUp) {
    // A folder in the way: the move fails, and no copy is tried on the same file system.
    const fs::path target = dir_.path() / "occupied";
    write_text(target / "inside.txt", "keep");

    auto r = temp_.write_file_atomic_blocking(target, "data");

    ASSERT_FALSE(r.ok());
    // The temp file's name is not known here, so only the text before and after it is compared.
    EXPECT_TRUE(r.error().display().starts_with("Failed to move " + temp_.to_path().string() + "/")) << r.error().display();
    EXPECT_TRUE(r.error().display().ends_with(" to " + target.string())) << r.error().display();
    EXPECT_EQ(read_text(target / "inside.txt"), "keep");
    EXPECT_EQ(entry_count(temp_.to_path()), 0u);
    EXPECT_EQ(entry_count(dir_.path()), 2u);  // temp and the untouched folder
}

TEST_F(TempPathTest, WriteFileAtomicAcrossDevicesCopiesThroughASibling) {
    struct stat a{}, b{};
    // On a shared device a plain rename would succeed and the copy would not be exercised, so the
    // test is skipped.
    if (::stat(temp_.to_path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system";
    testing::ScratchDir other;  // same file system as temp: make one on /dev/shm instead
    const fs::path shm_dir = fs::path("/dev/shm") / other.path().filename();
    fs::create_directories(shm_dir);
    const fs::path target = shm_dir / "file.bin";

    auto r = temp_.write_file_atomic_blocking(target, std::string(100000, 'z'));

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(read_text(target), std::string(100000, 'z'));
    // The sibling that received the copy must have become the target, not stayed next to it.
    EXPECT_EQ(entry_count(shm_dir), 1u);
    EXPECT_EQ(entry_count(temp_.to_path()), 0u);
    // Only the name was borrowed from the scratch object, which owns a different folder, so this
    // one is removed by hand.
    fs::remove_all(shm_dir);
}

TEST_F(TempPathTest, SiblingAtomicWrite) {
    const fs::path target = dir_.path() / "a.txt";
    write_text(target, "before");
    ASSERT_TRUE(write_atomic_blocking(target, "after").ok());
    EXPECT_EQ(read_text(target), "after");
    // The two are the temp folder made by the fixture and a.txt.
    EXPECT_EQ(entry_count(dir_.path()), 2u);

    auto missing = write_atomic_blocking(dir_.path() / "no" / "dir.txt", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find<IoError>(), nullptr);
    // Still two: the failed write neither created the missing parent nor left a file behind.
    EXPECT_EQ(entry_count(dir_.path()), 2u);
}

TEST_F(TempPathTest, CleanupAllEmptiesTheFolderButKeepsIt) {
    write_text(temp_.to_path() / "f.txt", "x");
    write_text(temp_.to_path() / "d" / "e" / "g.txt", "y");
    // The link points at the parent of the temp folder, so following it during the clean-up would
    // delete the scratch folder and the temp folder with it.
    fs::create_symlink(dir_.path(), temp_.to_path() / "link");

    TempPath::cleanup_all_blocking(temp_.to_path());

    EXPECT_TRUE(fs::is_directory(temp_.to_path()));
    EXPECT_EQ(entry_count(temp_.to_path()), 0u);
    EXPECT_TRUE(fs::exists(dir_.path()));  // the link was removed, not followed
}

}  // namespace
}  // namespace tarnel::rt_path

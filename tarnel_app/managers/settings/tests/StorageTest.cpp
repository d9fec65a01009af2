/*
 * Checks the database size, the cache sizes, the file counts and the table row counts that the
 * settings show. The folder figures come from real trees in temporary folders, with links placed
 * so that following a wrong one changes the result by a visible amount. The table counts run
 * against the harness's own database.
 */
#include "tarnel_app/managers/settings/Storage.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/tests/SettingsHarness.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::settings {
namespace {

namespace fs = std::filesystem;
using testing::SettingsHarness;
using testing::write_file;

struct Sizes {
    std::uint64_t db = 0;
    CacheSizes cache;
};

// The manager lives on this stack frame and the reference points to it, so both questions must be
// answered before the return; `run` waits for each.
Sizes measure(SettingsHarness& h, const fs::path& root) {
    SettingsManager manager(root, {}, "", std::nullopt);
    ManagerRef<SettingsManager> ref{manager, h.app};
    return {h.run(get_db_size(ref)), h.run(get_cache_sizes(ref))};
}

TEST(Storage, FiguresOfARuntimeTree) {
    SettingsHarness h;
    tarnel::testing::TempDir tree, outside;
    const fs::path root = tree.path();
    // One MiB that is reachable only through links which must not be followed; a figure that is
    // too high by 1048576 points here.
    write_file(outside.path() / "big" / "blob", 1 << 20);
    write_file(outside.path() / "lib" / "real.jar", 300);
    fs::create_directory_symlink(outside.path() / "big", outside.path() / "lib" / "link-inside-target");

    write_file(root / "vxl_conf.db", 4096);
    write_file(root / "vxl_conf.db-wal", 8192);
    write_file(root / "vxl_conf.db-shm", 32768);  // never counted
    write_file(root / "temp" / "a", 10);
    write_file(root / "temp" / "nested" / "deeper" / "b", 20);
    write_file(root / "__vxl_logs__" / "vxl.log", 5);
    write_file(root / "assets" / "objects" / "ab" / "abcd", 1000);
    fs::create_directory_symlink(outside.path() / "big", root / "assets" / "dir-link");
    fs::create_symlink(outside.path() / "big" / "blob", root / "assets" / "file-link");
    // `libraries` is itself a link: its target is measured, links inside it are not followed.
    fs::create_directory_symlink(outside.path() / "lib", root / "libraries");
    // `natives` is missing.

    auto s = measure(h, root);
    // 4096 for the database and 8192 for its write-ahead file.
    EXPECT_EQ(s.db, 12288u);
    // The database and its write-ahead file count here as well, next to `temp` and the logs: 12288
    // + 35 = 12323.
    EXPECT_EQ(s.cache.vexlar, 4096.0 + 8192 + 10 + 20 + 5);
    EXPECT_EQ(s.cache.minecraft, 1000.0 + 300);
    // Whole numbers keep their `.0` in the JSON, because the fields are floating point.
    EXPECT_EQ(serde::to_string(CacheSizes{1048576, 0}), R"({"vexlar":1048576.0,"minecraft":0.0})");

    EXPECT_EQ(count_files_blocking(root / "temp"), 2u);
    // Only `abcd`: neither the folder link nor the file link counts as a file.
    EXPECT_EQ(count_files_blocking(root / "assets"), 1u);
    EXPECT_EQ(h.run(count_files(root / "libraries")), 1u);
    EXPECT_EQ(h.run(count_files(root / "natives")), 0u);
    EXPECT_EQ(dir_size_blocking(root / "natives"), 0u);

    tarnel::testing::TempDir empty;
    auto none = measure(h, empty.path());
    EXPECT_EQ(none.db, 0u);
    EXPECT_EQ(serde::to_string(none.cache), R"({"vexlar":0.0,"minecraft":0.0})");
}

TEST(Storage, UnreadableFoldersCountZero) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    tarnel::testing::TempDir tree;
    write_file(tree.path() / "assets" / "locked" / "f", 50);
    write_file(tree.path() / "assets" / "open" / "f", 7);
    fs::permissions(tree.path() / "assets" / "locked", fs::perms::owner_all, fs::perm_options::remove);
    // The 50 bytes in the locked folder are left out without an error, and the walk still reaches
    // its sibling.
    EXPECT_EQ(dir_size_blocking(tree.path() / "assets"), 7u);
    // Gives the rights back, as a folder that cannot be listed cannot be emptied when the tree is
    // deleted.
    fs::permissions(tree.path() / "assets" / "locked", fs::perms::owner_all, fs::perm_options::add);
}

TEST(Storage, TableCounts) {
    SettingsHarness h;
    EXPECT_EQ(h.run(count_table(h.db(), "HTTPCache")), 0u);
    EXPECT_EQ(h.run(count_table(h.db(), "NoSuchTable")), 0u);  // and a warning
    // A fresh harness database already holds the one configuration row.
    EXPECT_EQ(h.run(count_table(h.db(), "AppConfiguration")), 1u);
}

}  // namespace
}  // namespace tarnel::settings

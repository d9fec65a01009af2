/*
 * Tests two ways of copying a folder tree on one sample source: the filtered copy, both on the
 * runtime and blocking, and the plain tree copy. The fixture builds the source anew for each test
 * and leaves the destination absent, so that a test can first put an obstacle there. The filtered
 * copy leaves links out and goes on after a failure, while the tree copy can keep links and ends
 * at the first failure.
 */
#include "tarnel_rt_path/CopyDirFilter.hpp"

#include <mutex>
#include <set>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class CopyDirFilterTest : public ::testing::Test {
protected:
    CopyDirFilterTest() {
        write_text(src_ / "options.txt", "opt");
        write_text(src_ / "mods" / "a.jar", "jar-a");
        write_text(src_ / "logs" / "latest.log", "log");
        write_text(src_ / "saves" / "w1" / "level.dat", "lvl");
        // The byte 0xff occurs in no valid UTF-8, so this folder has a name that cannot be passed
        // on as text.
        write_text(src_ / "bad\xff" / "name.txt", "not utf-8");
        fs::create_directories(src_ / "empty");
        write_text(dir_.path() / "outside.txt", "outside");
        fs::create_symlink(dir_.path() / "outside.txt", src_ / "link.txt");
    }

    // Must stay the first member: `src_` and `dst_` are initialised from its path, in order of
    // declaration. Being destroyed last, it also outlives the runtime and its threads.
    testing::ScratchDir dir_;
    rt::Runtime rt_{2};
    fs::path src_ = dir_.path() / "src";
    fs::path dst_ = dir_.path() / "dst";
};

TEST_F(CopyDirFilterTest, CopiesKeptEntriesAndSkipsFilteredOnes) {
    // Guards `seen`, so that the filter may be called from several threads at once.
    std::mutex mutex;
    std::set<std::string> seen;
    CopyFilter filter = [&](std::string_view rel) {
        std::lock_guard lock(mutex);
        seen.insert(std::string(rel));
        // Refuses each path that begins with `logs`, and would refuse the folder with the bad name
        // too. That the file in it still arrives shows that the filter's answer was not used
        // there.
        return rel.rfind("logs", 0) != 0 && rel != "bad\xff";
    };

    auto r = testkit::block_on(rt_, copy_dir_filter(src_, dst_, filter));

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(read_text(dst_ / "options.txt"), "opt");
    EXPECT_EQ(read_text(dst_ / "mods" / "a.jar"), "jar-a");
    EXPECT_EQ(read_text(dst_ / "saves" / "w1" / "level.dat"), "lvl");
    EXPECT_TRUE(fs::is_directory(dst_ / "empty"));
    EXPECT_FALSE(fs::exists(dst_ / "logs"));
    // Not valid text: never filtered.
    EXPECT_EQ(read_text(dst_ / "bad\xff" / "name.txt"), "not utf-8");
    // A link is not followed: what it points to outside the source is not copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst_ / "link.txt")));
    EXPECT_TRUE(seen.count(""));  // the source folder itself comes first
    EXPECT_TRUE(seen.count("saves/w1/level.dat"));
    EXPECT_FALSE(seen.count("bad\xff"));
}

TEST_F(CopyDirFilterTest, FirstFailureInWalkOrderIsReportedAfterAllCopies) {
    // A file where the copy needs a folder: every copy into "mods" fails.
    write_text(dst_ / "mods", "in the way");

    // A null filter keeps everything, so the obstacle is the one reason for a failure here.
    auto r = testkit::block_on(rt_, copy_dir_filter(src_, dst_, nullptr));

    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find<IoError>(), nullptr);
    // The other copies still ran.
    EXPECT_EQ(read_text(dst_ / "options.txt"), "opt");
    EXPECT_EQ(read_text(dst_ / "saves" / "w1" / "level.dat"), "lvl");
}

// A named pipe or a socket below the source is left out: opening one would
// wait for a writer or fail. A pipe where a copy goes is refused, not waited on.
TEST_F(CopyDirFilterTest, WhatIsNoFileFolderOrLinkIsLeftOut) {
    ASSERT_EQ(::mkfifo((src_ / "mods" / "pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (src_ / "sock").string();
    // `sun_path` is a short fixed array. The strict comparison leaves at least one byte of the
    // zeroed struct behind the copied path as its closing NUL; a scratch folder with too long a
    // path ends the test here.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    // Binding is what creates the socket's entry in the folder, and the entry stays after the
    // descriptor is closed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);

    auto filtered = testkit::block_on(rt_, copy_dir_filter(src_, dst_, nullptr));
    ASSERT_TRUE(filtered.ok()) << filtered.error().display_chain();
    EXPECT_EQ(read_text(dst_ / "mods" / "a.jar"), "jar-a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst_ / "mods" / "pipe")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst_ / "sock")));

    fs::remove(dst_ / "options.txt");
    // The first copy put a regular file here. A pipe that nobody reads now takes its place, and a
    // plain blocking open for writing would wait on it without end, so it matters that the next
    // call returns at all.
    ASSERT_EQ(::mkfifo((dst_ / "options.txt").c_str(), 0600), 0);
    auto blocked = copy_dir_filter_blocking(src_, dst_, nullptr);
    EXPECT_FALSE(blocked.ok());
}

TEST_F(CopyDirFilterTest, TreeCopyKeepsLinksAndPermissionsOrLeavesLinksOut) {
    ASSERT_EQ(::mkfifo((src_ / "mods" / "pipe").c_str(), 0600), 0);
    // The execute bit is one that a newly written file does not normally get, so finding it on the
    // copy shows that the permissions were carried over.
    fs::permissions(src_ / "mods" / "a.jar", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    // Seen from `mods`, `..` is the source folder itself. A copy that followed this link would go
    // down through mods/loop/mods/loop again and again.
    fs::create_directory_symlink("..", src_ / "mods" / "loop");

    auto kept = copy_tree_blocking(src_, dst_, LinkCopy::Keep);
    ASSERT_TRUE(kept.ok()) << kept.error().display_chain();
    EXPECT_EQ(read_text(dst_ / "saves" / "w1" / "level.dat"), "lvl");
    EXPECT_EQ(fs::status(dst_ / "mods" / "a.jar").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    ASSERT_TRUE(fs::is_symlink(dst_ / "link.txt"));
    // The text of the link is compared, not what it leads to: an absolute target stays absolute,
    // and the relative `..` below is not rewritten.
    EXPECT_EQ(fs::read_symlink(dst_ / "link.txt"), dir_.path() / "outside.txt");
    EXPECT_EQ(fs::read_symlink(dst_ / "mods" / "loop"), "..");
    EXPECT_TRUE(fs::is_directory(dst_ / "empty"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst_ / "mods" / "pipe")));

    const fs::path plain = dir_.path() / "plain";
    ASSERT_TRUE(copy_tree_blocking(src_, plain, LinkCopy::Skip).ok());
    EXPECT_EQ(read_text(plain / "mods" / "a.jar"), "jar-a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(plain / "link.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plain / "mods" / "loop")));

    // The first failure ends the copy.
    const fs::path blocked = dir_.path() / "blocked";
    write_text(blocked / "mods", "in the way");
    EXPECT_NE(copy_tree_blocking(src_, blocked, LinkCopy::Keep).error().find<IoError>(), nullptr);
}

TEST_F(CopyDirFilterTest, MissingSourceCopiesNothing) {
    // A missing source counts as success, and not even an empty destination folder is made.
    auto r = copy_dir_filter_blocking(dir_.path() / "absent", dst_, nullptr);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(fs::exists(dst_));
}

}  // namespace
}  // namespace tarnel::rt_path

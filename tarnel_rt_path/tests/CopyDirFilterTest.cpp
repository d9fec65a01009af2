#include "tarnel_rt_path/CopyDirFilter.hpp"

#include <mutex>
#include <set>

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
        write_text(src_ / "bad\xff" / "name.txt", "not utf-8");
        fs::create_directories(src_ / "empty");
        write_text(dir_.path() / "outside.txt", "outside");
        fs::create_symlink(dir_.path() / "outside.txt", src_ / "link.txt");
    }

    testing::ScratchDir dir_;
    rt::Runtime rt_{2};
    fs::path src_ = dir_.path() / "src";
    fs::path dst_ = dir_.path() / "dst";
};

TEST_F(CopyDirFilterTest, CopiesKeptEntriesAndSkipsFilteredOnes) {
    std::mutex mutex;
    std::set<std::string> seen;
    CopyFilter filter = [&](std::string_view rel) {
        std::lock_guard lock(mutex);
        seen.insert(std::string(rel));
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

    auto r = testkit::block_on(rt_, copy_dir_filter(src_, dst_, nullptr));

    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find<IoError>(), nullptr);
    // The other copies still ran.
    EXPECT_EQ(read_text(dst_ / "options.txt"), "opt");
    EXPECT_EQ(read_text(dst_ / "saves" / "w1" / "level.dat"), "lvl");
}

TEST_F(CopyDirFilterTest, MissingSourceCopiesNothing) {
    auto r = copy_dir_filter_blocking(dir_.path() / "absent", dst_, nullptr);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(fs::exists(dst_));
}

}  // namespace
}  // namespace tarnel::rt_path

/*
 * Exercises files that have no directory entry until link_as names them, together with the limit
 * on how many may be open at once. One test writes through the descriptor, links the same file
 * under several names and counts what is left in a scratch folder. The other follows open_count as
 * files are created, moved, dropped and released. Both create files through make, so an unexpected
 * error fails the test while an empty result is left for the caller to judge.
 */
#include "platform/UnnamedFile.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/FileFlush.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using rt_path::testing::entry_count;
using rt_path::testing::read_text;

// An empty return has two sources: an error, which also fails the test here, or a successful call
// that gave no file. Callers read the second as an unsupported file system or a reached limit.
std::optional<UnnamedFile> make(const fs::path& dir, std::size_t at_most = 64) {
    auto made = UnnamedFile::create(dir, at_most);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? std::move(*made) : std::nullopt;
}

TEST(UnnamedFile, AppearsOnlyOnceNamedAndLeavesNothingOtherwise) {
    const testkit::TempDir scratch("tarnel-unnamed");
    const fs::path& dir = scratch.path();
    {
        auto file = make(dir);
        if (!file) GTEST_SKIP() << "no unnamed files on this file system";
        ASSERT_EQ(::write(file->fd(), "whole", 5), 5);
        // The five bytes are written, yet the folder still lists nothing.
        EXPECT_EQ(entry_count(dir), 0u);
        std::vector<int> open{file->fd()};
        ASSERT_TRUE(flush_files({}, open).ok());

        ASSERT_TRUE(file->link_as(dir / "landed.bin").ok());
        EXPECT_EQ(read_text(dir / "landed.bin"), "whole");

        // A taken name stays as it was.
        std::ofstream(dir / "taken.bin") << "before";
        auto linked = file->link_as(dir / "taken.bin");
        ASSERT_FALSE(linked.ok());
        const auto* io = linked.error().find<rt_path::IoError>();
        ASSERT_NE(io, nullptr) << linked.error().display();
        EXPECT_EQ(io->code(), std::errc::file_exists);
        EXPECT_EQ(read_text(dir / "taken.bin"), "before");

        // A name in a missing folder is refused as missing, and names elsewhere still work.
        auto nowhere = file->link_as(dir / "missing" / "landed.bin");
        ASSERT_FALSE(nowhere.ok());
        const auto* gone = nowhere.error().find<rt_path::IoError>();
        ASSERT_NE(gone, nullptr) << nowhere.error().display();
        EXPECT_EQ(gone->code(), std::errc::no_such_file_or_directory);
        // The same descriptor takes a second name after two refused ones, so a failed link must
        // leave the file usable.
        ASSERT_TRUE(file->link_as(dir / "again.bin").ok());
        EXPECT_EQ(read_text(dir / "again.bin"), "whole");
    }
    EXPECT_EQ(read_text(dir / "landed.bin"), "whole");  // named: kept when the descriptor goes
    {
        auto dropped = make(dir);
        ASSERT_TRUE(dropped);
        ASSERT_EQ(::write(dropped->fd(), "lost", 4), 4);
    }
    // The three are landed.bin, taken.bin and again.bin; the dropped file adds none.
    EXPECT_EQ(entry_count(dir), 3u);

    auto missing = UnnamedFile::create(dir / "missing", 64);
    ASSERT_FALSE(missing.ok());
    const auto* io = missing.error().find<rt_path::IoError>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->code(), std::errc::no_such_file_or_directory);
}

TEST(UnnamedFile, NoMoreThanAskedAreOpenAtOnce) {
    const testkit::TempDir scratch("tarnel-unnamed");
    // Limits below are relative to this count, so files already open in the process do not upset
    // them. With 0 open before, the limit is 3 and the fourth creation gives nothing.
    const std::size_t before = UnnamedFile::open_count();
    std::vector<UnnamedFile> held;
    for (int i = 0; i < 3; ++i) {
        auto file = make(scratch.path(), before + 3);
        if (!file) GTEST_SKIP() << "no unnamed files on this file system";
        held.push_back(std::move(*file));
    }
    EXPECT_EQ(UnnamedFile::open_count(), before + 3);
    // Reaching the limit must be an empty success: an error would fail the expectation inside
    // make.
    EXPECT_FALSE(make(scratch.path(), before + 3)) << "past the bound";

    held.pop_back();  // frees a place
    auto again = make(scratch.path(), before + 3);
    EXPECT_TRUE(again);
    UnnamedFile moved = std::move(*again);  // a move holds one place, not two
    // Destroying the moved-from object must not give back the place that moved now holds.
    again.reset();
    EXPECT_EQ(UnnamedFile::open_count(), before + 3);
    held.clear();
    ASSERT_TRUE(moved.link_as(scratch.path() / "named.bin").ok());
    // After held.clear() this was the last counted file. The descriptor now belongs to the test,
    // which writes through it and closes it.
    const int fd = std::move(moved).release();  // named now: no longer counted
    EXPECT_EQ(UnnamedFile::open_count(), before);
    EXPECT_EQ(::write(fd, "kept", 4), 4);
    ::close(fd);
    EXPECT_EQ(read_text(scratch.path() / "named.bin"), "kept");
}

}  // namespace
}  // namespace tarnel::platform

/*
 * Checks who removes a temp file or folder once its entry has been moved to a destination, has
 * failed to move, or has been replaced by another entry. The tests make entries through a TempPath
 * inside a scratch folder, use them up with an rvalue call or a move, then look at what is left on
 * disk.
 */
#include "tarnel_rt_path/TempEntry.hpp"

#include <gtest/gtest.h>

#include "tarnel_rt_path/TempPath.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using testing::entry_count;
using testing::read_text;
using testing::write_text;

class TempEntryTest : public ::testing::Test {
protected:
    TempEntryTest() { fs::create_directories(temp_.to_path()); }

    // Must stay declared before temp_, whose initializer reads this folder's path.
    testing::ScratchDir dir_;
    TempPath temp_{dir_.path() / "temp"};
};

TEST_F(TempEntryTest, RenamedFolderArrivesWithItsContentsAndIsNotRemovedLater) {
    rt::Runtime rt(2);
    const fs::path dest = dir_.path() / "instances" / "new";
    // Only the parent is made; the destination name itself stays free for the rename.
    fs::create_directories(dest.parent_path());
    {
        auto entry = temp_.maketmpdir();
        ASSERT_TRUE(entry.ok());
        write_text(entry->path() / "sub" / "x.txt", "payload");
        auto r = testkit::block_on(rt, std::move(entry).value().try_rename_or_move(dest));
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
    }
    // Read after the entry's scope has closed, so a destructor that still removed the moved folder
    // would show up here.
    EXPECT_EQ(read_text(dest / "sub" / "x.txt"), "payload");
    EXPECT_EQ(entry_count(temp_.to_path()), 0u);
}

TEST_F(TempEntryTest, FailuresNameTheStepAndStillRemoveTheSource) {
    struct Case {
        const char* name;
        fs::path dest;
        bool remove_source_first;
        std::string expected;
    };
    const fs::path dest = dir_.path() / "target.bin";
    const Case cases[] = {
        {"no file name", dir_.path() / "..", false, "destination path has no file name: " + (dir_.path() / "..").string()},
        {"source gone", dest, true, ""},  // expected text filled in below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = temp_.maketmpfile();
        ASSERT_TRUE(entry.ok());
        // Copied now, since the entry is given up to the move below and its path is needed
        // afterwards.
        const fs::path source = entry->path();
        if (c.remove_source_first) fs::remove(source);
        // Only another file system makes a copy worth trying: a missing source is the move's own failure.
        std::string expected =
            c.expected.empty() ? "Failed to move " + source.string() + " to " + dest.string() : c.expected;

        auto r = std::move(entry).value().try_rename_or_move_blocking(c.dest);

        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), expected);
        // Only the first row shows the clean-up, as the second deleted its source beforehand.
        EXPECT_FALSE(fs::exists(source));
        EXPECT_FALSE(fs::exists(dest.string() + ".__vxl_xdev~"));
    }
    EXPECT_EQ(entry_count(temp_.to_path()), 0u);
}

TEST_F(TempEntryTest, MoveAssignmentRemovesTheEntryItReplaces) {
    auto a = temp_.maketmpfile();
    auto b = temp_.maketmpfile();
    ASSERT_TRUE(a.ok() && b.ok());
    const fs::path first = a->path();
    TempEntry holder = std::move(a).value();
    holder = std::move(b).value();
    EXPECT_FALSE(fs::exists(first));
    // The one left is b's file, which holder still keeps at this point.
    EXPECT_EQ(entry_count(temp_.to_path()), 1u);
}

}  // namespace
}  // namespace tarnel::rt_path

/*
 * Runs rename_no_replace on real files and folders in a temporary directory: a free target name is
 * taken, while an occupied one gives file_exists and leaves the source where it was. The renames
 * come from a table and act on one shared directory, and the contents read back at the end show
 * that no refused rename overwrote anything.
 */
#include "platform/Rename.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tarnel_rt_path/IoError.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RenameNoReplace, MovesOnlyOntoAFreeName) {
    const testkit::TempDir scratch("tarnel-rename");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "other");
    std::ofstream(dir / "a.jar") << "a";
    std::ofstream(dir / "b.jar") << "b";
    std::ofstream(dir / "b.jar.disabled") << "b off";

    // The rows run in order on the same files, so the refused ones come first: once "a.jar" has
    // moved to "a.jar.disabled", no later row could use it as a source.
    struct Case {
        const char *from, *to;
        bool moved;
    } cases[] = {
        {"a.jar", "b.jar", false},
        {"b.jar.disabled", "b.jar", false},
        {"a.jar", "folder", false},
        {"folder", "other", false},
        {"folder", "b.jar", false},
        {"a.jar", "a.jar.disabled", true},
        {"folder", "folder.disabled", true},
    };
    for (const auto& c : cases) {
        // Taken before the call, since a successful move would create the target itself.
        const bool target_was_there = fs::exists(dir / c.to);
        auto renamed = rename_no_replace(dir / c.from, dir / c.to);
        EXPECT_EQ(renamed.ok(), c.moved) << c.from << " -> " << c.to;
        if (c.moved) {
            EXPECT_FALSE(fs::exists(dir / c.from)) << c.from;
            EXPECT_TRUE(fs::exists(dir / c.to)) << c.to;
            continue;
        }
        ASSERT_TRUE(target_was_there);
        const auto* io = renamed.error().find<rt_path::IoError>();
        ASSERT_NE(io, nullptr) << renamed.error().display();
        EXPECT_EQ(io->code(), std::errc::file_exists) << c.from << " -> " << c.to;
        EXPECT_TRUE(fs::exists(dir / c.from)) << c.from;
    }
    EXPECT_EQ(read(dir / "a.jar.disabled"), "a");
    EXPECT_EQ(read(dir / "b.jar"), "b");
    EXPECT_EQ(read(dir / "b.jar.disabled"), "b off");
    // A free target is not enough: a missing source is an error too.
    EXPECT_FALSE(rename_no_replace(dir / "missing", dir / "x").ok());
}

}  // namespace
}  // namespace tarnel::platform

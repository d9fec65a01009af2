/*
 * Checks that emptying a named folder below a root removes its content, keeps the folder and stays
 * inside it. Each test builds a small tree in temporary folders, runs empty_dir_in with a counting
 * callback and then looks at what is left. Files in a second folder outside the root show whether
 * a symbolic link was followed.
 */
#include "platform/EmptyDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "testkit/TempDir.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

struct Dir {
    testkit::TempDir folder{"tarnel-empty"};
    const fs::path& path = folder.path();
};

void write(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(EmptyDir, RemovesEverythingBelowAndKeepsTheFolder) {
    Dir outside, root;
    write(outside.path / "keep" / "file");
    write(root.path / "libraries" / "a.jar");
    write(root.path / "libraries" / "org" / "x" / "b.jar");
    // Both links lead outside the root: the links must go while their targets stay.
    fs::create_directory_symlink(outside.path / "keep", root.path / "libraries" / "dir-link");
    fs::create_symlink(outside.path / "keep" / "file", root.path / "libraries" / "org" / "file-link");
    ::mkfifo((root.path / "libraries" / "fifo").c_str(), 0600);

    std::size_t entries = 0;
    // The callback runs for each entry removed that is not a directory, so `org` and `x` are not
    // counted.
    auto outcome = empty_dir_in(root.path, "libraries", [&] { ++entries; });
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    EXPECT_EQ(*outcome, EmptyDirOutcome::Emptied);
    EXPECT_EQ(entries, 5u);  // two files, two links, the pipe
    EXPECT_TRUE(fs::is_directory(root.path / "libraries"));
    EXPECT_TRUE(fs::is_empty(root.path / "libraries"));
    EXPECT_TRUE(fs::exists(outside.path / "keep" / "file"));
}

// A link, even to a folder under the same root, or a file in the folder's place is refused with an
// error and nothing is removed. Only a missing folder counts as success.
TEST(EmptyDir, NeverFollowsTheFolderItself) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root, const fs::path& outside)> make;
        bool ok;
        std::optional<EmptyDirOutcome> outcome;
    } cases[] = {
        {"link to a folder outside", [](const fs::path& r, const fs::path& o) { fs::create_directory_symlink(o, r / "temp"); },
         false, std::nullopt},
        {"link to a folder inside", [](const fs::path& r, const fs::path&) {
             fs::create_directories(r / "real");
             write(r / "real" / "f");
             fs::create_directory_symlink(r / "real", r / "temp");
         }, false, std::nullopt},
        {"dangling link", [](const fs::path& r, const fs::path& o) { fs::create_symlink(o / "none", r / "temp"); },
         false, std::nullopt},
        {"a file", [](const fs::path& r, const fs::path&) { write(r / "temp"); }, false, std::nullopt},
        {"missing", [](const fs::path&, const fs::path&) {}, true, EmptyDirOutcome::Missing},
    };
    for (const auto& c : cases) {
        Dir outside, root;
        write(outside.path / "precious");
        c.make(root.path, outside.path);
        std::size_t entries = 0;
        auto outcome = empty_dir_in(root.path, "temp", [&] { ++entries; });
        EXPECT_EQ(outcome.ok(), c.ok) << c.name;
        if (outcome.ok()) {
            EXPECT_EQ(*outcome, *c.outcome) << c.name;
        }
        EXPECT_EQ(entries, 0u) << c.name;
        EXPECT_TRUE(fs::exists(outside.path / "precious")) << c.name;
        // Exists only in the case of the link to a folder inside, whose target must keep its file.
        if (fs::exists(root.path / "real")) {
            EXPECT_TRUE(fs::exists(root.path / "real" / "f")) << c.name;
        }
    }
    // A missing root is treated like a missing folder: success, with nothing to do.
    Dir root;
    auto gone = empty_dir_in(root.path / "no-root", "temp", [] {});
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(*gone, EmptyDirOutcome::Missing);
}

// A subfolder that cannot be read does not fail the call or stop it from emptying its siblings.
TEST(EmptyDir, UnreadableEntriesAreSkipped) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    Dir root;
    write(root.path / "natives" / "locked" / "inner");
    write(root.path / "natives" / "open" / "f");
    // Without any permission for its owner the folder can be neither listed nor emptied, so
    // `inner` holds it in place.
    fs::permissions(root.path / "natives" / "locked", fs::perms::owner_all, fs::perm_options::remove);
    std::size_t entries = 0;
    auto outcome = empty_dir_in(root.path, "natives", [&] { ++entries; });
    ASSERT_TRUE(outcome.ok());
    // Just `open/f`; the skipped folder and its content are not counted.
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(fs::exists(root.path / "natives" / "open"));
    EXPECT_TRUE(fs::exists(root.path / "natives" / "locked"));
}

}  // namespace
}  // namespace tarnel::platform

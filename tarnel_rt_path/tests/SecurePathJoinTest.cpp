/*
 * Checks how a base folder and an untrusted relative path are joined, and which paths are refused.
 * A table covers ordinary joins and refusals, and the later tests cover NUL bytes, unclean or
 * relative bases, the error texts and the cleaning function by itself. The folders named here are
 * not created, so the expected results follow from the path text alone.
 */
#include "tarnel_rt_path/SecurePathJoin.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "tarnel_rt_path/FolderName.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using Kind = PathTraversalError::Kind;

// A refused row that names no kind expects PathClimbsAboveRoot; refusal is not looked at when
// joined is set.
struct JoinCase {
    const char* relative;
    std::optional<const char*> joined;  // none: refused
    Kind refusal = Kind::PathClimbsAboveRoot;
};

TEST(SecurePathJoinTest, JoinsInsideTheBaseAndRefusesEverythingElse) {
    // What counts is where the steps lead, not whether `..` occurs: config/../mods goes down one,
    // back to the base and down again, while a/../../x ends one level above it. A name such as
    // `..a` is no step up.
    const JoinCase cases[] = {
        {"mods/a.jar", "/r/inst/mods/a.jar"},
        {"mods//a.jar", "/r/inst/mods/a.jar"},
        {"./mods/./a.jar", "/r/inst/mods/a.jar"},
        {"config/../mods/a.jar", "/r/inst/mods/a.jar"},
        {"mods/..", "/r/inst"},
        {"", "/r/inst"},
        {"..a/b", "/r/inst/..a/b"},
        {"a\\..\\..\\b", "/r/inst/a\\..\\..\\b"},  // backslashes are plain characters
        {"/etc/passwd", std::nullopt, Kind::PathHasRoot},
        {"../x", std::nullopt},
        {"..", std::nullopt},
        {"a/../../x", std::nullopt},
        {"./../x", std::nullopt},
        {"mods/../../../etc/passwd", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        auto r = secure_path_join("/r/inst", c.relative);
        if (c.joined) {
            ASSERT_TRUE(r.ok()) << r.error().display();
            EXPECT_EQ(r->string(), *c.joined);
        } else {
            ASSERT_FALSE(r.ok());
            const auto* e = r.error().find<PathTraversalError>();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->kind, c.refusal);
            EXPECT_EQ(e->path.string(), c.relative);  // the path as given, not cleaned
        }
    }
}

// The system reads a path up to its first NUL: a join that holds one names
// another place than the one judged (`..\0/x` would be the base's parent).
TEST(SecurePathJoinTest, APathHoldingANulIsRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL. Taken whole, the last text cleans to /r/inst/z,
    // inside the base, but cut at its NUL it leads to /victim.
    for (const auto& relative : {"..\0/x"s, "a\0b"s, "\0"s, "x/../../../../victim\0/../../../../r/inst/z"s}) {
        SCOPED_TRACE(readable_name(relative));
        auto r = secure_path_join("/r/inst", relative);
        ASSERT_FALSE(r.ok());
        const auto* e = r.error().find<PathTraversalError>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, Kind::PathHoldsNul);
        // Compared as a full string, so the bytes behind the NUL count too.
        EXPECT_EQ(e->path.native(), relative);
    }
    EXPECT_EQ(secure_path_join("/r", "a\0/.."s).error().display(),
              "Path `a\\x00/..` holds a NUL, which would end it early and name another path");
}

TEST(SecurePathJoinTest, BaseIsCleanedAndRelativeBasesCannotBeLeft) {
    EXPECT_EQ(secure_path_join("/r/x/../inst", "m").value().string(), "/r/inst/m");
    EXPECT_FALSE(secure_path_join(".", "a/../../x").ok());
    // The cleaned join is ../../x, which still begins with the base's own `..`, so comparing
    // prefixes alone would take it for inside.
    EXPECT_FALSE(secure_path_join("..", "a/../../x").ok());
    EXPECT_EQ(secure_path_join("base", "a/b").value().string(), "base/a/b");
}

TEST(SecurePathJoinTest, ErrorTexts) {
    auto root = secure_path_join("/r", "/etc/passwd");
    EXPECT_EQ(root.error().display(),
              "Path `/etc/passwd` has a root component and joining it will cause a path traversal");
    EXPECT_EQ(root.error().debug(), "PathHasRoot(\"/etc/passwd\")");
    auto climb = secure_path_join("/r", "../x");
    EXPECT_EQ(climb.error().display(), "Path `../x` climbs above it's root and joining it will cause a path traversal");
}

TEST(SecurePathJoinTest, PathClean) {
    // A step above the root stays at the root, while a relative path keeps the `..` steps it
    // cannot resolve.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."}, {".", "."}, {"/..", "/"}, {"a/../..", ".."}, {"../a/../b", "../b"}, {"/a/./b/", "/a/b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(path_clean(in).string(), out) << in;
}

}  // namespace
}  // namespace tarnel::rt_path

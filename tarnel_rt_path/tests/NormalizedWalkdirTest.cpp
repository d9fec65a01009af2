/*
 * Tests the directory walk: what it reports, under which paths, and which links it refuses to
 * follow. The helper drains a walker into plain containers and checks each entry's fields against
 * one another on the way, so each test only compares the results. Links that stay inside the tree
 * are followed under their own path, while loops, dangling links and links that leave the tree
 * become errors without ending the walk.
 */
#include "tarnel_rt_path/NormalizedWalkdir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;

// `paths` keeps order and repeats, which the map cannot; a path reported twice shows up as a
// difference in size between the two.
struct Walked {
    std::vector<std::string> paths;      // in walk order
    std::map<std::string, bool> is_dir;  // by normalized path
    std::vector<std::string> errors;
};

Walked walk(const fs::path& root) {
    Walked out;
    auto walker = NormalizedWalkdir::open(root);
    EXPECT_TRUE(walker.ok());
    if (!walker.ok()) return out;
    // `next` has two levels: an empty result ends the walk, while a filled one holds either an
    // entry or the error of a single step, after which the walk goes on.
    while (auto step = walker->next()) {
        if (!step->ok()) {
            out.errors.push_back(step->error().display_chain());
            continue;
        }
        const WalkEntry& e = step->value();
        // The name has to be the last part of the path: for "/mods/a.jar" the text after the last
        // slash is "a.jar".
        EXPECT_EQ(e.path.substr(e.path.rfind('/') + 1), e.name);
        // The leading slash is cut off first, because joining an absolute path with `/` would
        // replace the root instead of extending it.
        EXPECT_EQ(e.full_path, root / std::string(e.path.substr(1)));
        out.paths.emplace_back(e.path);
        out.is_dir[std::string(e.path)] = e.is_directory;
    }
    return out;
}

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(NormalizedWalkdir, LinksDanglingLoopingAndLeaving) {
    testing::ScratchDir outside_dir;
    touch(outside_dir.path() / "secret.txt");
    testing::ScratchDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "mods");
    touch(root / "mods" / "a.jar");
    touch(root / "config.txt");
    fs::create_directories(root / "sub");
    fs::create_directory_symlink("..", root / "sub" / "back");            // a loop through a parent
    fs::create_directory_symlink(".", root / "self");                      // a loop onto itself
    fs::create_symlink(root / "missing", root / "dangling");               // a dangling link
    fs::create_directory_symlink("mods", root / "linked");                 // a link inside the tree
    fs::create_directory_symlink(outside_dir.path(), root / "outside");    // leaves the tree
    fs::create_symlink("config.txt", root / "config-link.txt");           // a file link

    auto w = walk(root);
    // `/linked/a.jar` is the same file as `/mods/a.jar`, reported again under the link. Nothing
    // from `outside` may appear, so `secret.txt` has no entry here.
    std::map<std::string, bool> expected = {
        {"/mods", true},  {"/mods/a.jar", false},   {"/config.txt", false}, {"/sub", true},
        {"/linked", true}, {"/linked/a.jar", false}, {"/config-link.txt", false},
    };
    EXPECT_EQ(w.is_dir, expected);
    EXPECT_EQ(w.paths.size(), expected.size());
    // Pre-order: a directory's contents follow it directly.
    auto at = [&](const std::string& p) { return std::find(w.paths.begin(), w.paths.end(), p) - w.paths.begin(); };
    EXPECT_EQ(at("/mods/a.jar"), at("/mods") + 1);
    EXPECT_EQ(at("/linked/a.jar"), at("/linked") + 1);

    ASSERT_EQ(w.errors.size(), 4u);
    // Sorting makes the first message independent of the order in which the folder was listed. The
    // other three are looked for in the joined text, where their order does not matter.
    std::sort(w.errors.begin(), w.errors.end());
    EXPECT_NE(w.errors[0].find("dangling: No such file or directory"), std::string::npos) << w.errors[0];
    std::string joined;
    for (const auto& e : w.errors) joined += e + "\n";
    EXPECT_NE(joined.find("/sub/back': it leads back into a directory being walked"), std::string::npos) << joined;
    EXPECT_NE(joined.find("/self': it leads back into a directory being walked"), std::string::npos) << joined;
    EXPECT_NE(joined.find("/outside': it leads outside the walked directory"), std::string::npos) << joined;
}

TEST(NormalizedWalkdir, EdgesOfTheRoot) {
    testing::ScratchDir dir;
    // The root itself is not reported, so an empty folder gives no entries at all.
    EXPECT_TRUE(walk(dir.path()).paths.empty());
    // A missing root fails when the walk is opened, not as an error of its first step.
    EXPECT_FALSE(NormalizedWalkdir::open(dir.path() / "missing").ok());

    touch(dir.path() / "bad\xff.txt");
    auto w = walk(dir.path());
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].find("encountered non UTF-8 filename at '"), std::string::npos);
    // In the message the invalid byte is replaced by U+FFFD, the three bytes EF BF BD, so that the
    // text is valid UTF-8.
    EXPECT_NE(w.errors[0].find("bad\xEF\xBF\xBD.txt'"), std::string::npos) << w.errors[0];
}

}  // namespace
}  // namespace tarnel::rt_path

/*
 * Runs a table of paths through validate_archive_path and compares the verdicts, then checks the
 * text and type of the error.
 */
#include "tarnel_platforms/lib/ArchivePath.hpp"

#include <gtest/gtest.h>

namespace tarnel::platforms {
namespace {

TEST(ArchivePathTest, RelativePathsInsideTheArchive) {
    // Names that merely contain dots pass, but "mods/.." fails although it only climbs back to the
    // root. The explicit length 3 in the last row keeps the zero byte, where the literal alone
    // would end at "a".
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {"mods/a.jar", true},
        {"overrides", true},
        {".vxl/icon.png", true},
        {"a/./b", true},
        {"a..b/c..", true},
        {"shaderpacks/Dusk \"Glow\" \xC3\xBC.zip", true},
        {"", false},
        {"/etc/passwd", false},
        {"../outside", false},
        {"mods/../../outside", false},
        {"mods/..", false},
        {"mods\\..\\x", false},
        {"C:/Windows", false},
        {"C:evil", false},
        {"file.txt:stream", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        auto r = validate_archive_path(c.path);
        EXPECT_EQ(r.ok(), c.ok) << c.path;
    }
    EXPECT_EQ(validate_archive_path("../x").error().display(), R"(archive path "../x" leaves its folder)");
    EXPECT_TRUE(validate_archive_path("/x").error().is<ArchivePathError>());
}

}  // namespace
}  // namespace tarnel::platforms

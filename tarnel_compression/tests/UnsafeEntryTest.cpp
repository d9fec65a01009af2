#include "tarnel_compression/Extractor.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/EntryPath.hpp"
#include "tarnel_compression/TarWriter.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::compression {
namespace {

namespace fs = std::filesystem;
using rt_path::testing::entry_count;
using rt_path::testing::read_text;
using rt_path::testing::write_text;

struct HostileCase {
    const char* name;
    std::string refused;  // the entry the error must name
    std::function<Result<void>(ZipWriter&)> zip;
    std::function<Result<void>(TarWriter&)> tar;  // used when `zip` is empty
};

class UnsafeEntryTest : public ::testing::Test {
protected:
    UnsafeEntryTest() {
        fs::create_directories(outside_);
        fs::create_directories(archives_);
    }

    rt_path::testing::ScratchDir dir_;
    fs::path outside_ = dir_.path() / "outside";
    fs::path archives_ = dir_.path() / "archives";
};

TEST_F(UnsafeEntryTest, EveryEscapeIsRefusedAndNamed) {
    const HostileCase cases[] = {
        {"parent component", "../evil.txt", [](ZipWriter& z) { return z.add_bytes("../evil.txt", "x"); }, nullptr},
        {"parent deeper down", "a/b/../../../up.txt", [](ZipWriter& z) { return z.add_bytes("a/b/../../../up.txt", "x"); }, nullptr},
        // The zip reader turns the separators into '/'.
        {"backslashes", "a/../../back.txt", [](ZipWriter& z) { return z.add_bytes("a\\..\\..\\back.txt", "x"); }, nullptr},
        {"absolute path", "/tmp/abs.txt", [](ZipWriter& z) { return z.add_bytes("/tmp/abs.txt", "x"); }, nullptr},
        {"drive letter", "C:/win.txt", [](ZipWriter& z) { return z.add_bytes("C:/win.txt", "x"); }, nullptr},
        {"link to a parent", "up", [](ZipWriter& z) { return z.add_symlink("up", "../outside"); }, nullptr},
        {"link climbing from a folder", "d/up",
         [](ZipWriter& z) { return z.add_symlink("d/up", "../../outside"); }, nullptr},
        {"absolute link", "etc", [](ZipWriter& z) { return z.add_symlink("etc", "/etc"); }, nullptr},
        {"write through an archived link", "here/x.txt",
         [](ZipWriter& z) -> Result<void> {
             TRY(z.add_symlink("here", "."));
             return z.add_bytes("here/x.txt", "x");
         },
         nullptr},
        {"write through a link already there", "escape/x.txt",
         [](ZipWriter& z) { return z.add_bytes("escape/x.txt", "x"); }, nullptr},
        {"tar hard link outside", "h", nullptr, [](TarWriter& t) { return t.add_hardlink("h", "/etc/passwd"); }},
        {"tar hard link inside", "h2", nullptr,
         [](TarWriter& t) -> Result<void> {
             TRY(t.add_bytes("real.txt", "r"));
             return t.add_hardlink("h2", "real.txt");
         }},
        {"tar parent component", "../t.txt", nullptr, [](TarWriter& t) { return t.add_bytes("../t.txt", "x"); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dest = dir_.path() / ("dest" + std::to_string(n));
        const fs::path archive = archives_ / ("a" + std::to_string(n++) + (c.zip ? ".zip" : ".tar"));
        fs::create_directories(dest);
        fs::create_symlink(outside_, dest / "escape");
        if (c.zip) {
            auto zip = ZipWriter::create(archive);
            ASSERT_TRUE(zip.ok());
            ASSERT_TRUE(zip->add_bytes("fine.txt", "ok").ok());
            ASSERT_TRUE(c.zip(*zip).ok());
            ASSERT_TRUE(zip->finish().ok());
        } else {
            auto tar = TarWriter::create(archive, TarCompression::None);
            ASSERT_TRUE(tar.ok());
            ASSERT_TRUE(tar->add_bytes("fine.txt", "ok").ok());
            ASSERT_TRUE(c.tar(*tar).ok());
            ASSERT_TRUE(tar->finish().ok());
        }

        auto r = extract_archive(archive, dest);

        ASSERT_FALSE(r.ok());
        const auto* e = r.error().find<ArchiveError>();
        ASSERT_NE(e, nullptr) << r.error().display_chain();
        EXPECT_EQ(e->kind(), ArchiveErrorKind::UnsafeEntry) << e->display();
        EXPECT_EQ(e->entry(), c.refused);
        EXPECT_NE(e->display().find("refused archive entry"), std::string::npos);
        EXPECT_EQ(read_text(dest / "fine.txt"), "ok");  // entries before it were extracted
        EXPECT_EQ(entry_count(outside_), 0u);
    }
    // Nothing landed beside the destinations.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "outside" || name == "archives" || name.rfind("dest", 0) == 0) << name;
    }
}

TEST(EntryPathTest, LinksInsideTheDestinationAreKept) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"a/link", "b.txt", true},       {"a/link", "../b.txt", true},  {"a/b/link", "../../c", true},
        {"a/link", "../../c", false},    {"link", "./x/../y", true},    {"link", "x/../../y", false},
        {"link", "/etc/passwd", false},  {"link", "", false},           {"link", "C:/x", false},
    };
    for (const auto& [entry, target, inside] : cases)
        EXPECT_EQ(link_stays_inside(entry, target), inside) << entry << " -> " << target;

    const std::tuple<const char*, const char*> accepted[] = {
        {"a/./b//c", "a/b/c"}, {"./x", "x"}, {"dir/", "dir"}, {"", ""}, {"..foo/bar..", "..foo/bar.."}};
    for (const auto& [name, path] : accepted) {
        auto r = safe_relative_path(name);
        ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << name;
        EXPECT_EQ(std::get<fs::path>(r), fs::path(path)) << name;
    }
    EXPECT_TRUE(std::holds_alternative<std::string>(safe_relative_path(std::string_view("a\0b", 3))));
}

}  // namespace
}  // namespace tarnel::compression

/*
 * Runs zip_excluding over a small game folder in a temporary directory and checks which files an
 * ExportEntry selection lets through. SetUp() lays out the tree, and write() packs a selection,
 * reads the archive back and hands over its contents as a map. The main test runs each selection
 * twice, in WriteMode and in CountMode, because the two must agree on files and bytes. The others
 * cover progress reports, the stop flag and a directory that does not exist.
 */
#include "tarnel_app/managers/exports/ExportEntry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::exports {
namespace {

namespace fs = std::filesystem;

class ZipExcludingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        fs::create_directories(dir_ / "game");
        put("mods/a.jar", "aaaa");
        put("mods/nested/b.jar", "bb");
        put("config/a.toml", "x=1");
        put("config/b.toml", "y=2");
        put(".hidden", "h");
        put("empty.txt", "");
        // Both links point at things that are also in the tree under their own names, so a walk
        // that followed them would show up as extra entries such as overrides/config-link/a.toml.
        fs::create_symlink(dir_ / "game" / "config", dir_ / "game" / "config-link");
        fs::create_symlink(dir_ / "game" / ".hidden", dir_ / "game" / "file-link");
    }

    void put(const std::string& relative, const std::string& bytes) {
        const fs::path p = dir_ / "game" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // Writes the selection into an archive and returns its entries (name -> bytes).
    std::map<std::string, std::string> write(const ExportEntry* filter, std::vector<WriteProgress>* published = nullptr) {
        // The archive lies beside the game folder, not in it, so the walk cannot pick up its own
        // output.
        const fs::path zip = dir_ / "out.zip";
        auto writer = compression::ZipWriter::create(zip).value();
        // Exports always start with their manifest; an archive without entries would not read back.
        EXPECT_TRUE(writer.add_bytes("manifest", "{}").ok());
        // The mode holds a bare pointer to the writer, which therefore has to outlive the walk.
        // The null last member means that no stop flag is given.
        WriteMode mode{&writer, [published](WriteProgress p) {
                           if (published) published->push_back(p);
                       },
                       nullptr};
        EXPECT_TRUE(zip_excluding(std::move(mode), dir_ / "game", "overrides", filter).ok());
        // The archive must be finished before it is opened below, since a zip keeps its directory
        // at the end.
        EXPECT_TRUE(writer.finish().ok());
        std::map<std::string, std::string> out;
        auto reader = compression::ArchiveReader::open(zip, compression::ArchiveKind::Zip);
        EXPECT_TRUE(reader.ok()) << reader.error().display_chain();
        if (!reader.ok()) return out;
        while (auto entry = reader->next().value()) out[entry->name] = reader->read_all(1 << 20).value();
        // The manifest was added by hand and is not part of the selection, so it is dropped before
        // the comparison.
        out.erase("manifest");
        return out;
    }

    testkit::TempDir scratch_{"tarnel-walker"};
    fs::path dir_;
};

TEST_F(ZipExcludingTest, SelectionDecidesWhatIsCountedAndWritten) {
    ExportEntry config_a;
    config_a.take("a.toml");
    struct Case {
        std::string name;
        std::optional<ExportEntry> filter;
        std::map<std::string, std::string> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"no filter takes everything but links",
                     std::nullopt,
                     {{"overrides/mods/a.jar", "aaaa"},
                      {"overrides/mods/nested/b.jar", "bb"},
                      {"overrides/config/a.toml", "x=1"},
                      {"overrides/config/b.toml", "y=2"},
                      {"overrides/.hidden", "h"},
                      {"overrides/empty.txt", ""}}});
    // An empty selection differs from a missing one: the former takes nothing, the latter the
    // whole tree.
    cases.push_back({"empty top level selects nothing", ExportEntry{}, {}});
    cases.push_back({"null value takes a folder whole",
                     ExportEntry().take("mods"),
                     {{"overrides/mods/a.jar", "aaaa"}, {"overrides/mods/nested/b.jar", "bb"}}});
    cases.push_back({"nested level takes only its keys", ExportEntry().take("config", config_a),
                     {{"overrides/config/a.toml", "x=1"}}});
    cases.push_back({"a nested level under a file is ignored", ExportEntry().take(".hidden", config_a),
                     {{"overrides/.hidden", "h"}}});
    cases.push_back({"missing names and selected links are skipped",
                     ExportEntry().take("nothing-here").take("config-link").take("file-link").take("empty.txt"),
                     {{"overrides/empty.txt", ""}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for "no filter" and must not be replaced by a pointer to an empty
        // ExportEntry.
        const ExportEntry* filter = c.filter ? &*c.filter : nullptr;
        EXPECT_EQ(write(filter), c.expected);
        // Counting must match the written result. Without a filter that is 6 files and 4 + 2 + 3 +
        // 3 + 1 + 0 = 13 bytes; the empty file adds to the count but not to the bytes.
        std::uint32_t files = 0;
        std::uint64_t bytes = 0;
        ASSERT_TRUE(zip_excluding(CountMode{&files, &bytes}, dir_ / "game", "overrides", filter).ok());
        std::uint64_t expected_bytes = 0;
        for (const auto& [name, data] : c.expected) expected_bytes += data.size();
        EXPECT_EQ(files, c.expected.size());
        EXPECT_EQ(bytes, expected_bytes);
    }
}

TEST_F(ZipExcludingTest, PublishesRunningTotalsEndingWithTheWholeWalk) {
    std::vector<WriteProgress> published;
    auto selection = ExportEntry().take("mods");
    write(&selection, &published);
    ASSERT_FALSE(published.empty());
    // The folder "mods" holds "aaaa" and "bb", hence 2 files and 6 bytes. The manifest that
    // write() adds directly to the writer is not counted.
    EXPECT_EQ(published.back().files, 2u);
    EXPECT_EQ(published.back().bytes, 6u);
    for (std::size_t i = 1; i < published.size(); ++i) EXPECT_GE(published[i].bytes, published[i - 1].bytes);

    // A walk that selects nothing publishes nothing, not even a report of zero.
    std::vector<WriteProgress> none;
    ExportEntry empty;
    write(&empty, &none);
    EXPECT_TRUE(none.empty());
}

TEST_F(ZipExcludingTest, StopFlagEndsTheWalkAndUnreadableDirectoryFails) {
    const fs::path zip = dir_ / "stopped.zip";
    auto writer = compression::ZipWriter::create(zip).value();
    // The flag is already set when the walk begins, so the outcome does not depend on timing.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    auto stopped = zip_excluding(WriteMode{&writer, {}, stop}, dir_ / "game", "overrides", nullptr);
    ASSERT_FALSE(stopped.ok());
    EXPECT_NE(stopped.error().display_chain().find("Export cancelled"), std::string::npos);

    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
    // A missing root is an error in counting mode too, not a count of zero.
    EXPECT_FALSE(zip_excluding(CountMode{&files, &bytes}, dir_ / "missing", "overrides", nullptr).ok());
}

}  // namespace
}  // namespace tarnel::exports

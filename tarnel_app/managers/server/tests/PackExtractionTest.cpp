/*
 * Builds small archives with ZipWriter, unpacks them over a prepared server folder and compares
 * what is on disk afterwards. The two path rules, for world saves and for preserved settings, are
 * tested alone first; the later tests show them at work inside extract_zip_to_dir and
 * extract_mrpack_overrides. The fixture keeps the archive and an "outside" folder next to the
 * target, so a write that leaves the target can be seen.
 */
#include "tarnel_app/managers/server/PackExtraction.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tarnel_compression/ZipWriter.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::server_test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which the archive patching below relies on. A file that
// cannot be opened reads as an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Entry {
    std::string name;
    std::string data;  // a name ending in "/" is a folder; "@target" with `link` a symbolic link
    bool link = false;
};

// The members depend on their order: root comes from scratch, and target and outside come from
// root. GoogleTest builds a new fixture for each test, so no files carry over.
struct ExtractionDir : ::testing::Test {
    testkit::TempDir scratch{"tarnel-pack"};
    fs::path root = scratch.path();
    fs::path target = root / "server";
    fs::path outside = root / "outside";

    void SetUp() override {
        fs::create_directories(target);
        fs::create_directories(outside);
    }

    // Entries are written in the order given, which matters where two of them lead to the same
    // file. Each call writes the same pack.zip, so a path from an earlier call then names the new
    // archive.
    fs::path zip(const std::vector<Entry>& entries) {
        const fs::path path = root / "pack.zip";
        auto writer = compression::ZipWriter::create(path);
        EXPECT_TRUE(writer.ok());
        for (const auto& e : entries) {
            if (e.link) EXPECT_TRUE(writer->add_symlink(e.name, e.data).ok());
            else if (e.name.ends_with('/')) EXPECT_TRUE(writer->add_directory(e.name).ok());
            else EXPECT_TRUE(writer->add_bytes(e.name, e.data).ok()) << e.name;
        }
        EXPECT_TRUE(writer->finish().ok());
        return path;
    }
    // Creates missing parent folders and replaces a file that is already there.
    void put(const fs::path& rel, const std::string& text) {
        fs::create_directories((target / rel).parent_path());
        std::ofstream(target / rel, std::ios::binary) << text;
    }
    // Every regular file below `dir`, relative, sorted.
    static std::vector<std::string> files(const fs::path& dir) {
        // The walk does not enter linked folders, but a link to a regular file is listed like a
        // file. Sorting is needed because directory order is unspecified.
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Only the first path component decides, compared without regard to case and with either slash. A
// dimension folder is "dim", an optional minus and digits to the end, so DIM-1 and DIM1 match
// while "dim-", "dim--1" and "dim1a" do not. A leading slash or a parent folder such as config/
// prevents a match.
TEST(ServerPackRules, SavePaths) {
    for (const char* p : {"world/level.dat", "World/region/r.0.0.mca", "saves\\Test\\level.dat", "world_nether/DIM-1/x",
                          "DIM1/region", "dim-1", "stats/x.json", "playerdata", "ADVANCEMENTS/a.json"})
        EXPECT_TRUE(server::is_save_path(p)) << p;
    for (const char* p : {"worlds/x", "dim", "dim-", "dim--1", "dim1a", "/world/x", "config/world/x", "", "mods/a.jar"})
        EXPECT_FALSE(server::is_save_path(p)) << p;
}

// The match is exact: the whole path, in this case and with no folder. Since ".\\eula.txt" does
// not match here, extraction has to normalise an entry's path before it asks this rule.
TEST(ServerPackRules, PreservedFiles) {
    for (const char* p : {"eula.txt", "ops.json", "icon.png", "whitelist.json", "usercache.json", "banned-ips.json",
                          "server.properties", "banned-players.json"})
        EXPECT_TRUE(server::is_preserved_config_file(p)) << p;
    for (const char* p : {"Server.properties", "config/server.properties", "EULA.txt", ".\\eula.txt", "ops.json.bak"})
        EXPECT_FALSE(server::is_preserved_config_file(p)) << p;
}

// A hostile pack (several top-level names, so nothing is stripped): only the
// honest entries land, and the server's world and edited settings survive.
TEST_F(ExtractionDir, HostileEntriesAreSkipped) {
    // These files stand for the user's own state. ops.json is deliberately absent, to show that a
    // preserved name is still written when there is nothing to keep.
    put("world/level.dat", "my world");
    put("server.properties", "motd=mine\n");
    put("eula.txt", "eula=true\n");
    // Several entries reach the same place by different spellings. "mods/../world/level.dat"
    // resolves to world/level.dat and is a save, while "mods/../../escape.jar" climbs one level
    // above the target and would land in root. A backslash counts as a separator, so "mods\\b.jar"
    // becomes mods/b.jar.
    const auto pack = zip({
        {"mods/a.jar", "A"},
        {"mods\\b.jar", "B"},
        {"config/x.toml", "x"},
        {"../evil.jar", "evil"},
        {"/tmp/abs.jar", "abs"},
        {"mods/../../escape.jar", "esc"},
        {"world/level.dat", "pack world"},
        {"mods/../world/level.dat", "pack world 2"},
        {"./world/region/r.mca", "pack region"},
        {"saves\\Test\\level.dat", "save"},
        {"DIM-1/x", "dim"},
        {"server.properties", "motd=pack\n"},
        {"./server.properties", "motd=pack2\n"},
        {"config/../eula.txt", "eula=false\n"},
        {"ops.json", "[]"},
        {"link-out", "@../outside", true},
        {"deep/nested/file.txt", "nested"},
    });
    // Skipped entries do not make the extraction fail.
    ASSERT_TRUE(server::extract_zip_to_dir(pack, target).ok());
    EXPECT_EQ(read_text(target / "world/level.dat"), "my world");
    EXPECT_FALSE(fs::exists(target / "world/region"));
    EXPECT_EQ(read_text(target / "server.properties"), "motd=mine\n");
    EXPECT_EQ(read_text(target / "eula.txt"), "eula=true\n");
    EXPECT_EQ(read_text(target / "ops.json"), "[]");  // not there before: written
    EXPECT_EQ(read_text(target / "mods/a.jar"), "A");
    EXPECT_EQ(read_text(target / "mods/b.jar"), "B");
    EXPECT_EQ(read_text(target / "deep/nested/file.txt"), "nested");
    EXPECT_FALSE(fs::exists(root / "evil.jar"));
    EXPECT_FALSE(fs::exists(root / "escape.jar"));
    // Another program may own a file of this name in the shared /tmp, so the check fails only if
    // it holds this pack's content.
    EXPECT_FALSE(fs::exists("/tmp/abs.jar") && read_text("/tmp/abs.jar") == "abs");
    EXPECT_FALSE(fs::exists(target / "saves"));
    EXPECT_FALSE(fs::exists(target / "DIM-1"));
    EXPECT_FALSE(fs::exists(target / "link-out"));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ExtractionDir, SharedTopFolderIsRemoved) {
    struct Case {
        std::vector<Entry> entries;
        std::vector<std::string> files;
    };
    // A folder is stripped when all entries share it; a lone file at the top is kept as it is.
    // Stripping comes before the save rule: Pack\world\level.dat becomes world/level.dat and is
    // then skipped. An entry that climbs out is skipped without keeping its Pack/ neighbours from
    // being stripped.
    const Case cases[] = {
        {{{"MyPack/", ""}, {"MyPack/mods/a.jar", "a"}, {"MyPack/server.jar", "j"}}, {"mods/a.jar", "server.jar"}},
        {{{"server.jar", "j"}}, {"server.jar"}},
        {{{"Only/", ""}, {"Only/mods/", ""}}, {}},
        {{{"mods/a.jar", "a"}, {"config/c.toml", "c"}}, {"config/c.toml", "mods/a.jar"}},
        {{{"Pack\\mods\\a.jar", "a"}, {"Pack\\world\\level.dat", "w"}}, {"mods/a.jar"}},
        {{{"Pack/a.jar", "a"}, {"Pack/../../x.jar", "x"}}, {"a.jar"}},
    };
    for (const auto& c : cases) {
        // Each case starts without the target, so extraction has to create it, even for a pack
        // with no files: files() throws on a missing folder.
        fs::remove_all(target);
        ASSERT_TRUE(server::extract_zip_to_dir(zip(c.entries), target).ok()) << c.entries.front().name;
        EXPECT_EQ(files(target), c.files) << c.entries.front().name;
    }
}

TEST_F(ExtractionDir, MrpackOverridesShareOnePass) {
    put("server.properties", "motd=mine\n");
    // Both override folders are unpacked onto the target with their prefix removed; the index and
    // client-overrides are left out. For an ordinary file such as mods/x.jar the later entry
    // replaces the earlier one. A preserved file is not replaced once it exists, even if this same
    // pack wrote it a moment before.
    const auto pack = zip({
        {"modrinth.index.json", "{}"},
        {"overrides/config/a.toml", "a"},
        {"server-overrides/config/b.toml", "b"},
        {"client-overrides/options.txt", "o"},
        {"overrides/mods/x.jar", "first"},
        {"server-overrides/mods/x.jar", "second"},
        {"overrides/server.properties", "motd=pack\n"},
        {"overrides/world/level.dat", "w"},
        {"overrides/../../escape.txt", "e"},
        {"server-overrides/./banned-ips.json", "[1]"},
        {"overrides/banned-ips.json", "[2]"},
    });
    ASSERT_TRUE(server::extract_mrpack_overrides(pack, target).ok());
    EXPECT_EQ(files(target), (std::vector<std::string>{"banned-ips.json", "config/a.toml", "config/b.toml", "mods/x.jar",
                                                       "server.properties"}));
    EXPECT_EQ(read_text(target / "mods/x.jar"), "second");
    EXPECT_EQ(read_text(target / "server.properties"), "motd=mine\n");
    EXPECT_EQ(read_text(target / "banned-ips.json"), "[1]");  // the first one written stays
    EXPECT_FALSE(fs::exists(root / "escape.txt"));
}

TEST_F(ExtractionDir, ExtractingTwiceOverwritesOnlyPackFiles) {
    const auto pack = zip({{"mods/a.jar", "A"}, {"eula.txt", "eula=false\n"}});
    ASSERT_TRUE(server::extract_zip_to_dir(pack, target).ok());
    // Both files are changed between the two runs. The jar belongs to the pack and is reset to
    // "A"; eula.txt, written by the first run because it was absent, now counts as the user's and
    // stays.
    put("mods/a.jar", "changed");
    put("eula.txt", "eula=true\n");
    ASSERT_TRUE(server::extract_zip_to_dir(pack, target).ok());
    EXPECT_EQ(read_text(target / "mods/a.jar"), "A");
    EXPECT_EQ(read_text(target / "eula.txt"), "eula=true\n");
    // Text that is no archive and a path that does not exist both come back as errors.
    std::ofstream(root / "not.zip") << "plain text";
    EXPECT_FALSE(server::extract_zip_to_dir(root / "not.zip", target).ok());
    EXPECT_FALSE(server::extract_zip_to_dir(root / "missing.zip", target).ok());
}


// Links already in the folder are never written through: an entry below a
// linked folder, or where a link stands, is skipped (the link stays as the
// user made it).
TEST_F(ExtractionDir, LinksInTheFolderAreNeverWrittenThrough) {
    put("config/keep.toml", "k");
    // Covers both kinds of link: mods leads to a folder outside the target, and config/x.toml to a
    // file there.
    fs::create_symlink(outside, target / "mods");
    std::ofstream(outside / "victim.txt") << "untouched";
    fs::create_symlink(outside / "victim.txt", target / "config" / "x.toml");
    const auto pack = zip({{"mods/a.jar", "A"}, {"config/x.toml", "pack"}, {"config/y.toml", "y"}});
    ASSERT_TRUE(server::extract_zip_to_dir(pack, target).ok());
    EXPECT_EQ(files(outside), (std::vector<std::string>{"victim.txt"}));
    EXPECT_EQ(read_text(outside / "victim.txt"), "untouched");
    EXPECT_TRUE(fs::is_symlink(target / "config" / "x.toml"));
    // symlink_status does not follow links, so even a dangling link of this name would be found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "a.jar")));
    EXPECT_EQ(read_text(target / "config" / "y.toml"), "y");
}

// A pack that fails part-way (here an entry claiming more than the expansion
// bound) leaves the folder as it was: what it wrote goes, what it replaced comes back.
TEST_F(ExtractionDir, AFailedExtractionLeavesNothingBehind) {
    put("config/a.toml", "mine");
    using Extract = Result<void> (*)(const fs::path&, const fs::path&);
    // The same layout runs through both entry points. With the empty prefix the pack has two
    // top-level names, config and mods, so no folder is stripped.
    const std::pair<Extract, std::string> kinds[] = {{&server::extract_zip_to_dir, ""},
                                                     {&server::extract_mrpack_overrides, "overrides/"}};
    for (const auto& [extract, folder] : kinds) {
        // The order matters: one entry replaces a file and one creates a file before the last one
        // fails, so both kinds of undo are needed.
        const auto pack = zip({{folder + "config/a.toml", "pack"}, {folder + "config/new.toml", "new"},
                               {folder + "mods/last.jar", "only ten b"}});
        // The last entry claims 3 GiB in its local header and in the central directory.
        std::string bytes = read_text(pack);
        // Searching backwards from the first central directory record finds the last local header,
        // and the last central record belongs to the same entry. The uncompressed size is a
        // little-endian 32-bit field at offset 22 of the local header and 24 of the central one;
        // 3u << 30 is stored as 00 00 00 C0.
        const std::size_t local = bytes.rfind("PK\x03\x04", bytes.find("PK\x01\x02"));
        const std::size_t central = bytes.rfind("PK\x01\x02");
        for (std::size_t at : {local + 22, central + 24})
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(((3u << 30) >> (8 * i)) & 0xff);
        // The patch keeps the length, so the offsets recorded in the archive still hold.
        std::ofstream(pack, std::ios::binary | std::ios::trunc) << bytes;

        EXPECT_FALSE(extract(pack, target).ok()) << folder;
        EXPECT_EQ(files(target), (std::vector<std::string>{"config/a.toml"})) << folder;
        EXPECT_EQ(read_text(target / "config" / "a.toml"), "mine") << folder;
        // The three entries are the target, the outside folder and pack.zip. A staging or backup
        // folder left beside the target would be a fourth.
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3) << "nothing beside it";
    }
}

}  // namespace
}  // namespace tarnel::server_test

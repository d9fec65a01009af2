/*
 * Checks how a game directory is turned into bookkeeping and read back. scan_dir maps slash-led
 * keys to SHA-512 and MD5 pairs, make_packinfo writes that map as JSON, and parse_packinfo reads
 * it strictly, while read_packinfo reads the file on disk and drops entries it cannot use. The
 * same damage list is then run against the small record that names a pack version to switch to.
 * The tests work in temporary directories of their own, and the scans run on a two-thread runtime
 * that block_on waits for.
 */
#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "tarnel_app/managers/instance/PackVersionFile.hpp"
#include "tarnel_app/managers/modpack/ProcessModpack.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/RecordDamage.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using modpack::packinfo::PackInfo;

// The parent folders come first because ofstream does not create them. Binary mode keeps the bytes
// as given, so hashes of the content match, and the unnamed stream closes at the end of its
// statement, before a scan opens the file.
void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string hex_of(const std::array<std::uint8_t, 64>& a) { return text::hex_encode(a); }

TEST(PackInfo, ScanHashesFilesUnderTheirEnabledNames) {
    rt::Runtime runtime(2);
    const testkit::TempDir dir("tarnel-packinfo");
    write(dir.path() / "mods" / "a.jar.disabled", "A");
    write(dir.path() / "config" / "x.toml", "X");
    fs::create_directories(dir.path() / "empty");

    // With nullopt there is no filter. The two files give two entries, and the folder "empty"
    // gives none because directories are not recorded.
    auto all = testkit::block_on(runtime, modpack::packinfo::scan_dir(dir.path(), std::nullopt));
    ASSERT_TRUE(all.ok()) << all.error().display();
    ASSERT_EQ(all->files.size(), 2u);
    digest::Hasher sha(digest::Algorithm::Sha512);
    sha.update(std::string_view("A"));
    EXPECT_EQ(hex_of(all->files.at("/mods/a.jar").sha512), sha.finish_hex());
    EXPECT_TRUE(all->files.contains("/config/x.toml"));

    struct Case {
        std::vector<std::string> include;
        std::vector<std::string> keys;
    };
    // The include list is matched against names as they lie on disk, before ".disabled" is taken
    // off. "/mods/a.jar" therefore finds nothing, while "/mods/a.jar.disabled" finds the file and
    // yields the key "/mods/a.jar". An empty list selects nothing, unlike nullopt, which selects
    // everything.
    for (const auto& c : std::vector<Case>{{{"/mods/a.jar"}, {}}, {{"/mods/a.jar.disabled"}, {"/mods/a.jar"}}, {{}, {}}}) {
        auto some = testkit::block_on(runtime, modpack::packinfo::scan_dir(dir.path(), c.include));
        ASSERT_TRUE(some.ok());
        std::vector<std::string> keys;
        for (const auto& [k, v] : some->files) keys.push_back(k);
        EXPECT_EQ(keys, c.keys);
    }

    // A SHA-512 known for a file (by its key as it lies) is taken as given; its MD5 is still computed.
    modpack::packinfo::KnownSha512 known;
    // 64 bytes of 0x5A are not the SHA-512 of "A", so meeting them in the result shows that the
    // given value was passed through and not computed again.
    known["/mods/a.jar.disabled"].fill(0x5A);
    auto with_known = testkit::block_on(runtime, modpack::packinfo::scan_dir(dir.path(), std::nullopt, known));
    ASSERT_TRUE(with_known.ok());
    EXPECT_EQ(with_known->files.at("/mods/a.jar").sha512, known["/mods/a.jar.disabled"]);
    EXPECT_EQ(with_known->files.at("/mods/a.jar").md5, all->files.at("/mods/a.jar").md5);
    // This file has no known hash, so its whole entry must equal the one from the first scan.
    EXPECT_EQ(with_known->files.at("/config/x.toml"), all->files.at("/config/x.toml"));

    auto empty = testkit::block_on(runtime, modpack::packinfo::scan_dir(dir.path() / "empty", std::nullopt));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->files.empty());
    auto text = modpack::packinfo::make_packinfo(*empty);
    // The exact text fixes the layout: two spaces of indent, an empty map kept as {} on one line,
    // and no newline at the end.
    EXPECT_EQ(*text, "{\n  \"_version\": \"1\",\n  \"files\": {}\n}");
    EXPECT_TRUE(modpack::packinfo::parse_packinfo(*text)->files.empty());
}

TEST(PackInfo, UnreadableFileFailsTheWholeScan) {
    rt::Runtime runtime(2);
    const testkit::TempDir dir("tarnel-packinfo");
    for (int i = 0; i < 40; ++i) write(dir.path() / "mods" / (std::to_string(i) + ".jar"), "x");
    // A link whose target is gone cannot be opened.
    fs::create_symlink(dir.path() / "missing.jar", dir.path() / "mods" / "broken.jar");
    // Forty readable files lie beside the broken link, yet the result is an error and not a list
    // of the forty. A partial list would make the missing file look as if it had never been
    // installed.
    EXPECT_FALSE(testkit::block_on(runtime, modpack::packinfo::scan_dir(dir.path(), std::nullopt)).ok());
}

TEST(PackInfo, FileFormat) {
    PackInfo info;
    modpack::packinfo::FileHashes h;
    h.sha512.fill(0xAB);
    h.md5.fill(0x0F);
    info.files["/mods/a.jar"] = h;
    auto text = modpack::packinfo::make_packinfo(info);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("\"/mods/a.jar\": {"), std::string::npos);
    EXPECT_NE(text->find("\"sha512\": \"abababab"), std::string::npos);
    // 16 bytes of 0x0F become 32 lower-case digits, and the closing quote in the searched text
    // pins that length.
    EXPECT_NE(text->find("\"md5\": \"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f\""), std::string::npos);
    auto back = modpack::packinfo::parse_packinfo(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, info);

    // Reading accepts upper-case digits although writing produces lower case. 128 times 'A' is 64
    // bytes of 0xAA, and 32 times 'F' is 16 bytes of 0xFF, so index 15 below is the last MD5 byte.
    const std::string upper = R"({"_version":"1","files":{"mods/a.jar":{"sha512":")" + std::string(128, 'A') +
                              R"(","md5":")" + std::string(32, 'F') + R"("}}})";
    auto from_upper = modpack::packinfo::parse_packinfo(upper);
    ASSERT_TRUE(from_upper.ok());
    // Written without the leading "/": the same key.
    EXPECT_EQ(from_upper->files.at("/mods/a.jar").sha512[0], 0xAA);
    EXPECT_EQ(from_upper->files.at("/mods/a.jar").md5[15], 0xFF);

    const std::string md5 = std::string(32, '0');
    // Builds a document with one entry. The version argument brings its own trailing comma, so
    // passing an empty string drops the member and still leaves valid JSON.
    auto doc = [&](const std::string& version, const std::string& key, const std::string& sha) {
        return "{" + version + R"("files":{")" + key + R"(":{"sha512":")" + sha + R"(","md5":")" + md5 + R"("}}})";
    };
    const std::string v1 = R"("_version":"1",)";
    EXPECT_TRUE(modpack::packinfo::parse_packinfo(doc(v1, "a", std::string(128, '0'))).ok());
    // Members may come in another order, and an unknown one such as "extra" is ignored.
    EXPECT_TRUE(modpack::packinfo::parse_packinfo(R"({"files":{},"extra":1,"_version":"1"})").ok());
    // The rows depart from the accepted document in one point. 126 and 130 digits are 63 and 65
    // bytes, and 127 zeros plus "g" has the right length but a wrong digit. One leading "/" is
    // allowed in a key, a second one is not. "mods/../../x" goes down one level and up two, ending
    // above the root.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"126 digits", doc(v1, "a", std::string(126, '0'))},
        {"130 digits", doc(v1, "a", std::string(130, '0'))},
        {"not hex", doc(v1, "a", std::string(127, '0') + "g")},
        {"version 2", doc(R"("_version":"2",)", "a", std::string(128, '0'))},
        {"no version", doc("", "a", std::string(128, '0'))},
        {"no files", R"({"_version":"1"})"},
        {"no md5", R"({"_version":"1","files":{"a":{"sha512":")" + std::string(128, '0') + R"("}}})"},
        {"absolute key", doc(v1, "//etc/passwd", std::string(128, '0'))},
        {"backslash root", doc(v1, "\\\\x", std::string(128, '0'))},
        {"climbing slash key", doc(v1, "/../x", std::string(128, '0'))},
        {"climbing key", doc(v1, "mods/../../x", std::string(128, '0'))},
    };
    for (const auto& [name, text_case] : refused) EXPECT_FALSE(modpack::packinfo::parse_packinfo(text_case).ok()) << name;
    EXPECT_NE(modpack::packinfo::parse_packinfo(doc(v1, "a", std::string(126, '0'))).error().display().find("64 byte hexidecimal string"),
              std::string::npos);
}

TEST(PackInfo, PackVersionFile) {
    using instance::packinfo::PackVersionFile;
    PackVersionFile cf{serde::kind<instance::packinfo::PackVersionPlatform::Curseforge>, instance::packinfo::PackVersionCurseforge{1, 2}};
    // The platform tag is written first, with the fields flat beside it and not nested.
    EXPECT_EQ(serde::to_string(cf), R"({"platform":"Curseforge","project_id":1,"file_id":2})");
    // On reading, the tag may follow the fields it decides about, and the unknown "x" is ignored.
    auto mr = serde::from_str<PackVersionFile>(R"({"version_id":"v","x":1,"project_id":"p","platform":"Modrinth"})");
    ASSERT_TRUE(mr.ok());
    EXPECT_EQ(mr->get<instance::packinfo::PackVersionPlatform::Modrinth>().version_id, "v");
    // The tag is matched by case: "curseforge" is not "Curseforge".
    EXPECT_FALSE(serde::from_str<PackVersionFile>(R"({"platform":"curseforge","project_id":1,"file_id":2})").ok());
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// packinfo.json through each damage of the one list: a damaged entry is left
// out (its file then counts as the user's), anything worse is no bookkeeping;
// a read never fails nor waits.
TEST(PackInfo, EachDamageOfTheFileLeavesOutWhatCannotBeRead) {
    const testkit::TempDir dir("tarnel-packinfo");
    const fs::path file = dir.path() / "packinfo.json";
    PackInfo sound;
    // The braces set the first byte of each array and leave the others zero, so the SHA-512 starts
    // with 01 and the MD5 with 02.
    sound.files["/mods/a.jar"] = modpack::packinfo::FileHashes{{1}, {2}};
    const std::string good_entry =
        R"("mods/a.jar":{"sha512":")" + text::hex_encode(sound.files["/mods/a.jar"].sha512) + R"(","md5":")" +
        text::hex_encode(sound.files["/mods/a.jar"].md5) + R"("})";
    // The second text holds one sound entry and two bad ones: b.jar with non-hex digits and a
    // number for its MD5, and a climbing key whose hashes are well formed. parse_packinfo refuses
    // a document with such a key, whereas read_packinfo must return just the sound entry.
    const testkit::RecordSample sample{
        *modpack::packinfo::make_packinfo(sound),
        R"({"_version":"1","files":{)" + good_entry +
            R"(,"mods/b.jar":{"sha512":"zz","md5":7},"../../escape":{"sha512":")" + std::string(128, '0') +
            R"(","md5":")" + std::string(32, '0') + R"("}}})",
        64u << 20};
    const std::map<testkit::Damage, std::optional<PackInfo>> expected = {
        {testkit::Damage::Truncated, std::nullopt}, {testkit::Damage::Empty, std::nullopt},
        {testkit::Damage::Binary, std::nullopt},    {testkit::Damage::WrongTypes, sound},
        {testkit::Damage::Huge, std::nullopt},      {testkit::Damage::Link, std::nullopt},
        {testkit::Damage::Directory, std::nullopt}, {testkit::Damage::Fifo, std::nullopt},
    };
    // The loop runs over the list of damages and not over the map, so a damage added to the list
    // without an outcome here fails the test. For the named pipe, an ordinary blocking open would
    // wait for a writer and hang the test.
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        auto it = expected.find(damage);
        ASSERT_NE(it, expected.end()) << "no outcome stated";
        testkit::put_damaged(file, damage, sample);
        EXPECT_EQ(modpack::packinfo::read_packinfo(file), it->second);
    }
    // remove_all also clears a directory left by a damage. A missing file then reads as nullopt,
    // the same as a damaged one.
    fs::remove_all(file);
    EXPECT_EQ(modpack::packinfo::read_packinfo(file), std::nullopt);
    std::ofstream(file) << sample.sound;
    EXPECT_EQ(modpack::packinfo::read_packinfo(file), sound);
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// change-pack-version.json through each damage of the one list: none names a
// switch; a damaged file (or a link) goes, so the next preparation keeps the
// installed version, and a directory or a pipe in its place stays untouched.
TEST(PackInfo, EachDamageOfThePackVersionToSwitchToIsNoSwitch) {
    const testkit::TempDir dir("tarnel-packversion");
    const fs::path file = dir.path() / instance::packinfo::kPackVersionFileName;
    const testkit::RecordSample sample{R"({"platform":"Curseforge","project_id":1,"file_id":2})",
                                       R"({"platform":"Curseforge","project_id":"one","file_id":2})", 64u << 20};
    // The value says whether something still lies at the path after the read: false means the read
    // removed it.
    const std::map<testkit::Damage, bool> stays = {
        {testkit::Damage::Truncated, false}, {testkit::Damage::Empty, false}, {testkit::Damage::Binary, false},
        {testkit::Damage::WrongTypes, false}, {testkit::Damage::Huge, false}, {testkit::Damage::Link, false},
        {testkit::Damage::Directory, true},  {testkit::Damage::Fifo, true},
    };
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        auto it = stays.find(damage);
        ASSERT_NE(it, stays.end()) << "no outcome stated";
        testkit::put_damaged(file, damage, sample);
        EXPECT_FALSE(modpack::read_pack_version(file));
        // symlink_status looks at the entry itself. Following a link whose target is gone would
        // report "not there" even if the link had stayed.
        EXPECT_EQ(fs::exists(fs::symlink_status(file)), it->second);
    }
    fs::remove_all(file);
    EXPECT_FALSE(modpack::read_pack_version(file));
    std::ofstream(file) << sample.sound;
    auto read = modpack::read_pack_version(file);
    ASSERT_TRUE(read);
    // The result pairs the raw text of the file with the record parsed from it, and the text comes
    // back unchanged.
    EXPECT_EQ(read->first, sample.sound);
    EXPECT_EQ(read->second.get<instance::packinfo::PackVersionPlatform::Curseforge>().file_id, 2u);
}

}  // namespace
}  // namespace tarnel

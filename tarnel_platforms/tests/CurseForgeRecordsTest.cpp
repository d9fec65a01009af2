/*
 * Decodes CurseForge API records, first from captured answers and then from two minimal objects
 * that are varied by text edits. Together the cases fix which fields may be missing or null, which
 * numbers are refused, and which unlisted numbers are kept. Errors are compared as text with their
 * position, so the wording and the point where the reader stops both matter. The last test uses no
 * JSON and checks the folder chosen for a class id and a game version.
 */
#include "tarnel_platforms/curseforge/Records.hpp"

#include <gtest/gtest.h>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/tests/Fixtures.hpp"

namespace tarnel::platforms::curseforge {
namespace {

using test::at;
using test::error_of;
using test::utc;
using test::fixture;
using test::replaced;

// Reads as it stands, although it has no download address, modules or server pack fields. The
// tests edit it by searching for exact pieces such as "releaseType":1, and `replaced` returns the
// text unchanged when a piece is not found, so spelling and spacing matter here.
constexpr std::string_view kFile =
    R"({"id":1,"gameId":432,"modId":2,"isAvailable":true,"displayName":"d","fileName":"f.jar","releaseType":1,)"
    R"("fileStatus":4,"hashes":[],"fileDate":"2023-05-01T10:00:00Z","fileLength":10,"downloadCount":0,)"
    R"("gameVersions":[],"sortableGameVersions":[],"dependencies":[],"fileFingerprint":7})";

// The dates "a", "b" and "c" are accepted because a Mod does not parse them, unlike the `fileDate`
// of a File. `classId`, `logo` and `allowModDistribution` are left out on purpose for the presence
// tests.
constexpr std::string_view kMod =
    R"({"id":1,"gameId":432,"name":"n","slug":"s","links":{},"summary":"","status":4,"downloadCount":0,)"
    R"("isFeatured":false,"primaryCategoryId":6,"categories":[],"authors":[],"screenshots":[],"mainFileId":1,)"
    R"("latestFiles":[],"latestFilesIndexes":[],"dateCreated":"a","dateModified":"b","dateReleased":"c",)"
    R"("gamePopularityRank":1,"isAvailable":true,"thumbsUpCount":0})";

// `json` with `members` added at the end of its outermost object.
std::string with(std::string_view json, std::string_view members) {
    std::string s(json);
    // The last brace closes the outermost object only if nothing with a brace follows it. The
    // added comma means that the object must already have a member.
    s.insert(s.rfind('}'), std::string(",") + std::string(members));
    return s;
}

TEST(CurseForgeRecordsTest, CapturedAnswersDecode) {
    auto mod = serde::from_str<CurseForgeResponse<Mod>>(fixture("curseforge/mod.json"));
    ASSERT_TRUE(mod.ok()) << mod.error().display();
    // An answer with a single record carries no pagination, so the wrapper has to read without it.
    EXPECT_FALSE(mod->pagination);
    const Mod& m = mod->data;
    EXPECT_EQ(m.slug, "lantern-hollow");
    EXPECT_EQ(m.class_id, ClassId(ClassId::Modpacks));
    // An empty link is a value and stays apart from a link that is none, as the next check shows.
    EXPECT_EQ(m.links.wiki_url, "");
    EXPECT_FALSE(m.links.issues_url);
    ASSERT_TRUE(m.logo);
    EXPECT_EQ(m.logo->url, "https://media.forgecdn.net/avatars/811/244/logo.png");
    EXPECT_FALSE(m.authors.at(0).avatar_url);
    EXPECT_EQ(m.categories.at(0).class_id, ClassId(ClassId::Modpacks));
    ASSERT_EQ(m.latest_files.size(), 1u);
    const File& f = m.latest_files[0];
    EXPECT_EQ(f.display_name, "Lantern Hollow 1.4.2");
    EXPECT_EQ(f.hashes.at(1).algo, HashAlgo::Md5);
    // The fraction of a second survives the read: the 243 milliseconds are not rounded away.
    EXPECT_EQ(f.file_date, utc(2023, 7, 2, 19, 40, 11) + std::chrono::milliseconds(243));
    // Above 2147483647, the largest signed 32-bit value, so a signed field of that size could not
    // hold it.
    EXPECT_EQ(f.file_fingerprint, 3120559218u);
    EXPECT_EQ(f.server_pack_file_id, 4612003);
    ASSERT_TRUE(f.modules);
    EXPECT_EQ(f.modules->at(1).fingerprint, 4120558004u);
    ASSERT_EQ(m.latest_files_indexes.size(), 2u);
    EXPECT_EQ(m.latest_files_indexes[0].mod_loader, ModLoaderType(ModLoaderType::Forge));
    EXPECT_FALSE(m.latest_files_indexes[1].mod_loader);
    EXPECT_EQ(m.allow_mod_distribution, true);

    auto files = serde::from_str<CurseForgeResponse<std::vector<File>>>(fixture("curseforge/files.json"));
    ASSERT_TRUE(files.ok()) << files.error().display();
    EXPECT_EQ(files->pagination, (Pagination{0, 50, 2, 2}));
    ASSERT_EQ(files->data.size(), 2u);
    EXPECT_EQ(files->data[0].dependencies.at(0).relation_type, FileRelationType::OptionalDependency);
    const File& beta = files->data[1];
    EXPECT_EQ(beta.release_type, FileReleaseType::Beta);
    EXPECT_EQ(beta.file_status, FileStatus::Released);
    // A file can come without a download address, so callers have to test for it before fetching.
    EXPECT_FALSE(beta.download_url);
    EXPECT_FALSE(beta.is_server_pack);
    EXPECT_FALSE(beta.modules);
    EXPECT_EQ(beta.file_date, utc(2022, 11, 20, 14, 2, 33));  // a blank in place of "T"

    auto prints = serde::from_str<CurseForgeResponse<FingerprintsMatchesResult>>(fixture("curseforge/fingerprints.json"));
    ASSERT_TRUE(prints.ok()) << prints.error().display();
    EXPECT_EQ(prints->data.exact_matches.at(0).file.id, 4690550);
    // 4294967295 is the largest value that fits in 32 unsigned bits, so the upper end of the range
    // is covered.
    EXPECT_EQ(prints->data.installed_fingerprints, (std::vector<std::uint32_t>{1482119304u, 4294967295u}));
    EXPECT_TRUE(prints->data.partial_match_fingerprints.empty());

    auto categories = serde::from_str<CurseForgeResponse<std::vector<Category>>>(fixture("curseforge/categories.json"));
    ASSERT_TRUE(categories.ok()) << categories.error().display();
    EXPECT_EQ(categories->data[0].is_class, true);
    EXPECT_FALSE(categories->data[0].class_id);
    EXPECT_FALSE(categories->data[1].icon_url);
    // A category may belong to a class that ClassId has no name for; the number is kept and marked
    // as other.
    EXPECT_TRUE(categories->data[2].class_id->is_other());
}

TEST(CurseForgeRecordsTest, ModPresenceRules) {
    auto bare = serde::from_str<Mod>(kMod);
    ASSERT_TRUE(bare.ok()) << bare.error().display();
    EXPECT_FALSE(bare->class_id);
    EXPECT_FALSE(bare->logo);
    EXPECT_FALSE(bare->allow_mod_distribution);
    // An empty `links` object is enough, and each of its four links is then none.
    EXPECT_FALSE(bare->links.website_url || bare->links.wiki_url || bare->links.issues_url || bare->links.source_url);

    // For these optional fields an explicit null reads the same as a missing key.
    auto nulls = serde::from_str<Mod>(with(kMod, R"("classId":null,"logo":null,"allowModDistribution":null)"));
    ASSERT_TRUE(nulls.ok()) << nulls.error().display();
    EXPECT_FALSE(nulls->class_id || nulls->logo || nulls->allow_mod_distribution);

    // The object itself is required even though its members are not, so leaving out `links` fails
    // while {} passes.
    auto no_links = replaced(std::string(kMod), R"("links":{},)", "");
    EXPECT_EQ(error_of<Mod>(no_links), "missing field `links`" + at(no_links));
}

TEST(CurseForgeRecordsTest, FileReadingErrors) {
    const std::string no_hashes = replaced(std::string(kFile), R"("hashes":[],)", "");
    // The unchanged text, used at the end to show that a file without a download address reads.
    const std::string no_url = std::string(kFile);
    // Numbers are refused at two stages. 256 does not fit u8 and fails as an integer, while 4 fits
    // but names no release type and fails with the list of accepted values. Likewise 4294967296 is
    // one more than u32 can hold.
    const struct {
        std::string name, text, error;
    } cases[] = {
        {"release type 4", replaced(std::string(kFile), R"("releaseType":1)", R"("releaseType":4)"),
         "invalid value: 4, expected one of: 1, 2, 3"},
        {"file status 0", replaced(std::string(kFile), R"("fileStatus":4)", R"("fileStatus":0)"),
         "invalid value: 0, expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15"},
        {"release type above u8", replaced(std::string(kFile), R"("releaseType":1)", R"("releaseType":256)"),
         "invalid value: integer `256`, expected u8"},
        {"length above u32", replaced(std::string(kFile), R"("fileLength":10)", R"("fileLength":4294967296)"),
         "invalid value: integer `4294967296`, expected u32"},
        {"fraction", replaced(std::string(kFile), R"("fileLength":10)", R"("fileLength":1.5)"),
         "invalid type: floating point `1.5`, expected u32"},
        {"date text", replaced(std::string(kFile), R"("2023-05-01T10:00:00Z")", R"("yesterday")"),
         "input contains invalid characters"},
        {"repeated key", with(kFile, R"("id":1)"), "duplicate field `id`"},
        {"hash algorithm 3", replaced(std::string(kFile), R"("hashes":[])", R"("hashes":[{"value":"a","algo":3}])"),
         "invalid value: 3, expected 1 or 2"},
    };
    for (const auto& c : cases) {
        const std::string got = error_of<File>(c.text);
        EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.name << ": " << got;
        EXPECT_NE(got.find(" at line 1 column "), std::string::npos) << c.name << ": " << got;
    }
    EXPECT_EQ(error_of<File>(no_hashes), "missing field `hashes`" + at(no_hashes));
    // The position is where the reader stopped: just after the bad value.
    const std::string bad_type = replaced(std::string(kFile), R"("releaseType":1)", R"("releaseType":4)");
    EXPECT_EQ(error_of<File>(bad_type), "invalid value: 4, expected one of: 1, 2, 3" + at(bad_type, R"("releaseType":4)"));
    EXPECT_EQ(error_of<File>(no_url), "<ok>");
}

TEST(CurseForgeRecordsTest, ValuesWithinRange) {
    // 12:00 at offset +02:00 is 10:00 UTC, the moment given in kFile, so both texts must yield the
    // same time point.
    auto zone = serde::from_str<File>(replaced(std::string(kFile), "2023-05-01T10:00:00Z", "2023-05-01T12:00:00+02:00"));
    auto plain = serde::from_str<File>(kFile);
    ASSERT_TRUE(zone.ok() && plain.ok());
    EXPECT_EQ(zone->file_date, plain->file_date);

    auto modules = serde::from_str<File>(with(kFile, R"("modules":[{"name":"m","fingerprint":4294967296}])"));
    ASSERT_TRUE(modules.ok()) << modules.error().display();
    // One above the u32 limit, so a module fingerprint is held in a wider type than `fileLength`,
    // which refuses the same number.
    EXPECT_EQ(modules->modules->at(0).fingerprint, 4294967296u);

    // Unknown keys are skipped at every level, whatever their value.
    auto extra = serde::from_str<File>(
        with(replaced(std::string(kFile), R"("dependencies":[])", R"("dependencies":[{"modId":3,"relationType":3,"x":[{}]}])"),
             R"("newField":{"a":[1,{"b":null}]},"n":1e5)"));
    ASSERT_TRUE(extra.ok()) << extra.error().display();
    EXPECT_EQ(extra->dependencies.at(0).relation_type, FileRelationType::RequiredDependency);
}

TEST(CurseForgeRecordsTest, OpenEnumerationsKeepTheirNumbers) {
    // Unlisted class numbers become Other(n) and do not fail. 65536 would turn into 0 if it were
    // cut to 16 bits, and 4294967295 is the top of the range.
    const struct {
        std::string json;
        std::string debug;
        bool other;
    } classes[] = {{"6", "Mods", false}, {"4471", "Modpacks", false}, {"1234", "Other(1234)", true}, {"0", "Other(0)", true},
                   {"65536", "Other(65536)", true}, {"4294967295", "Other(4294967295)", true}};
    for (const auto& c : classes) {
        auto id = serde::from_str<ClassId>(c.json);
        ASSERT_TRUE(id.ok()) << c.json;
        EXPECT_EQ(id->debug(), c.debug);
        EXPECT_EQ(id->is_other(), c.other);
        // Writing gives back the number that was read, so an unlisted class survives a read and a
        // write.
        EXPECT_EQ(serde::to_string(*id), c.json);
    }
    // Being open to unlisted numbers does not lift the range check. Column 10 is the position
    // after the tenth digit.
    EXPECT_EQ(error_of<ClassId>("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");

    auto index = serde::from_str<FileIndex>(R"({"gameVersion":"1.20.1","fileId":1,"filename":"f","releaseType":1,"modLoader":0})");
    ASSERT_TRUE(index.ok()) << index.error().display();
    ASSERT_TRUE(index->mod_loader);  // 0 is a value, not none
    EXPECT_EQ(index->mod_loader->debug(), "Other(0)");
    EXPECT_EQ(serde::from_str<ModLoaderType>("6")->debug(), "NeoForge");
    // An unlisted loader number is written back unchanged too.
    EXPECT_EQ(serde::to_string(ModLoaderType::from_number(200)), "200");
    // Loader numbers are limited to u8, so 255 is the largest accepted, while class ids go up to
    // the u32 limit.
    EXPECT_EQ(error_of<ModLoaderType>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
}

TEST(CurseForgeRecordsTest, ClassFolders) {
    pelmora::minecraft::VersionManifest manifest;
    // Only the ids are filled in, so age can be judged by position alone: the list runs from
    // newest to oldest, and reordering it would change the expected folders.
    for (const char* id : {"1.20.1", "1.7.10", "1.6.2", "1.6.1", "1.5.2"}) manifest.versions.push_back({.id = id});
    const std::filesystem::path dir = "/runtime/instances/pack";
    // Datapacks and unlisted classes both land in "mods". For resource packs 1.6.1 is the oldest
    // version that gets "resourcepacks"; 1.5.2 comes after it and gets "texturepacks". The id
    // "23w31a" is not in the manifest and is treated like a newer version.
    const struct {
        ClassId id;
        std::string version;
        std::string folder;
    } cases[] = {
        {ClassId::Shaders, "1.20.1", "shaderpacks"},
        {ClassId::Datapacks, "1.20.1", "mods"},
        {ClassId::from_number(1234), "1.20.1", "mods"},
        {ClassId::BukkitPlugins, "1.20.1", "plugins"},
        {ClassId::Worlds, "1.20.1", "saves"},
        // Listed after 1.6.1 in the manifest's (newest first) order: an older version.
        {ClassId::ResourcePacks, "1.5.2", "texturepacks"},
        {ClassId::ResourcePacks, "1.6.1", "resourcepacks"},
        {ClassId::ResourcePacks, "1.20.1", "resourcepacks"},
        {ClassId::ResourcePacks, "23w31a", "resourcepacks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id.into_path(dir, c.version, manifest), dir / "instance" / c.folder) << c.id.debug() << " " << c.version;
}

}  // namespace
}  // namespace tarnel::platforms::curseforge

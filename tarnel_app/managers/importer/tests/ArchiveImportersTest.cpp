/*
 * Exercises the archive readers and importers on packs written into temporary folders. The reader
 * tests call the parsing functions directly and compare reason keys, while the importer tests go
 * through a library fixture that scans, imports and then inspects the created instance. The
 * Modrinth tests also register canned replies before scanning, because metadata is fetched during
 * the scan and not during the import. Each test builds its own fixture or scratch folder, so no
 * files are shared between them.
 */
#include "tarnel_app/managers/importer/vxlpack/VxlpackImporter.hpp"
#include "tarnel_app/managers/importer/curseforge_archive/CurseforgeArchiveImporter.hpp"
#include "tarnel_app/managers/importer/modrinth_archive/ModrinthArchiveImporter.hpp"

#include "tarnel_app/managers/importer/tests/ImportFixture.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::importer_test {
namespace {

namespace vp = importer::vxlpack;
namespace mra = importer::modrinth_archive;
namespace cfa = importer::curseforge_archive;

// Selects which reader read_outcome calls, so one table of faults can run against all three.
enum class Family { Vxlpack, Mrpack, CfZip };

// The reason key a reader gives, or "valid".
std::string read_outcome(Family family, const fs::path& path) {
    // The key is taken from the serialised translation, which lets the expected values be plain
    // strings.
    auto key = [](const domain::Translation& t) { return serde::to_json(t)["translation"].get<std::string>(); };
    switch (family) {
        case Family::Vxlpack: {
            auto r = vp::read_vxlpack(path);
            // This reader returns a complete candidate, so the check is for that type; the other
            // two are checked for the absence of a refusal.
            return std::holds_alternative<vp::Importable>(r) ? "valid" : key(std::get<domain::Translation>(r));
        }
        case Family::Mrpack: {
            auto r = mra::read_mrpack(path);
            return std::holds_alternative<domain::Translation>(r) ? key(std::get<domain::Translation>(r)) : "valid";
        }
        case Family::CfZip: {
            auto r = cfa::read_cf_archive(path);
            return std::holds_alternative<domain::Translation>(r) ? key(std::get<domain::Translation>(r)) : "valid";
        }
    }
    // Reached only for a value outside the enumeration; an empty result matches no expected
    // outcome.
    return {};
}

// One fault, independent of the pack format: make receives the member name and a valid manifest of
// the format under test and writes the archive to the path, spoiled in its own way.
struct ReaderCase {
    const char* label;
    std::function<void(const fs::path&, const std::string& manifest_name, const std::string& manifest)> make;
    const char* suffix;  // of the reason key; "valid" for a readable pack
};

// Every archive reader refuses the same faults with its own keys, and reads a
// member no further than its bound, however far it would expand.
TEST(ArchiveReadersTest, RefusedArchivesGetTheirReasons) {
    const testkit::TempDir scratch("tarnel-import-readers");
    const fs::path dir = scratch.path() / "archives";
    const std::vector<ReaderCase> cases{
        {"valid", [](const fs::path& p, const std::string& n, const std::string& m) { write_zip(p, {{n, m}}); }, "valid"},
        {"text file", [](const fs::path& p, auto&, auto&) { put(p, "just some notes"); }, "Malformed"},
        {"empty file", [](const fs::path& p, auto&, auto&) { put(p, ""); }, "Malformed"},
        {"truncated zip",
         [](const fs::path& p, const std::string& n, const std::string& m) {
             write_zip(p, {{n, m}});
             // Ten bytes end inside the first local file header and lose the directory at the end
             // of the archive, so the file no longer counts as a ZIP.
             fs::resize_file(p, 10);
         },
         "Malformed"},
        {"manifest in a sub-folder",
         [](const fs::path& p, const std::string& n, const std::string& m) { write_zip(p, {{"pack/" + n, m}}); },
         "MissingManifest"},
        {"manifest not json",
         [](const fs::path& p, const std::string& n, auto&) { write_zip(p, {{n, "{not json"}}); }, "MalformedManifest"},
        {"manifest empty", [](const fs::path& p, const std::string& n, auto&) { write_zip(p, {{n, ""}}); },
         "MalformedManifest"},
        // Valid JSON (a manifest and trailing blanks): only the bound refuses it.
        {"manifest expanding far beyond the bound",
         [](const fs::path& p, const std::string& n, const std::string& m) { write_zip(p, {{n, m, kBombBytes, ' '}}); },
         "MalformedManifest"},
        {"hostile member names beside the manifest",
         [](const fs::path& p, const std::string& n, const std::string& m) {
             // The climbing and absolute names come before the manifest, so the reader has to get
             // past them to find it. Since it reads only the member it needs, they do not make the
             // pack invalid.
             write_zip(p, {{"../../escape.txt", "x"}, {"/abs/olute.txt", "y"}, {n, m}});
         },
         "valid"},
    };
    // Per format: manifest member name, valid manifest text and the prefix of its reason keys.
    const std::vector<std::tuple<Family, std::string, std::string, std::string>> families{
        {Family::Vxlpack, "vxlpack.json", vxlpack_manifest("P"), "InstanceImportVxlpack"},
        {Family::Mrpack, "modrinth.index.json", mrpack_index("P"), "InstanceImportMrpack"},
        {Family::CfZip, "manifest.json", cf_manifest("P"), "InstanceImportCfZip"},
    };
    // Counts across both loops, so three formats times nine cases write case0.zip to case26.zip
    // without reusing a path. The .zip name is used for all formats because the readers do not
    // judge by extension.
    int n = 0;
    for (const auto& [family, member, manifest, prefix] : families) {
        for (const auto& c : cases) {
            const fs::path p = dir / ("case" + std::to_string(n++) + ".zip");
            c.make(p, member, manifest);
            // For the Modrinth format, "MissingManifest" becomes
            // "InstanceImportMrpackMissingManifest"; "valid" takes no prefix.
            const std::string want = std::string(c.suffix) == "valid" ? "valid" : prefix + c.suffix;
            EXPECT_EQ(read_outcome(family, p), want) << prefix << ": " << c.label;
        }
    }
    // The place "../../escape.txt" would reach from a folder directly inside "archives". Its
    // absence shows that reading unpacked nothing there.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
}

TEST(ArchiveReadersTest, IconsAreBoundedAndNamedByTheirExtensionOnly) {
    const testkit::TempDir scratch("tarnel-import-icons");
    const fs::path& dir = scratch.path();
    struct Case {
        // The path as the manifest states it, which need not exist in the archive.
        const char* icon_path;
        std::vector<Member> extra;
        std::optional<std::string> want_ext;  // none: no icon
    };
    // A name without an extension falls back to "png", and ".hidden" counts as one because a
    // leading dot starts no extension. A missing member or one expanding past the bound gives no
    // icon.
    const std::vector<Case> cases{
        {"icons/logo", {{"icons/logo", "PNG"}}, "png"},
        {"icons/logo.webp", {{"icons/logo.webp", "WEBP"}}, "webp"},
        {"icons/.hidden", {{"icons/.hidden", "X"}}, "png"},
        {"missing.png", {}, std::nullopt},
        {"bomb.png", {{"bomb.png", "", kBombBytes}}, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The icon path is pasted into the JSON unescaped, so the cases must avoid quotes and
        // backslashes.
        std::vector<Member> members{{"vxlpack.json", vxlpack_manifest("P", std::string(R"(,"icon":")") + c.icon_path + "\"")}};
        members.insert(members.end(), c.extra.begin(), c.extra.end());
        const fs::path p = dir / ("icon" + std::to_string(n++) + ".vxlpack");
        write_zip(p, members);
        auto read = vp::read_vxlpack(p);
        // Holds for the missing and oversized icons as well: a bad icon costs the pack its
        // picture, not its validity.
        ASSERT_TRUE(std::holds_alternative<vp::Importable>(read)) << c.icon_path;
        const auto& icon = std::get<vp::Importable>(read).icon_data;
        // Stops the test on a mismatch, so want_ext is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(icon.has_value(), c.want_ext.has_value()) << c.icon_path;
        if (icon) {
            EXPECT_EQ(icon->second, *c.want_ext) << c.icon_path;
        }
    }
}

TEST(VxlpackImporterTest, FolderScanTakesOnlyPackFilesAndNeverFollowsLinks) {
    ImportLibrary lib;
    const fs::path dir = lib.sources / "packs";
    write_zip(dir / "a.vxlpack", {{"vxlpack.json", vxlpack_manifest("Alpha")}});
    // The manifest is valid JSON of the wrong shape. Being reported as invalid, and not skipped,
    // proves that the upper-case extension was accepted.
    write_zip(dir / "B.VXLPACK", {{"vxlpack.json", "[]"}});
    // Each of the next entries is a good pack left out for one reason: a different extension, a
    // name that is only a dot and a word, a deeper folder, and a link.
    write_zip(dir / "c.zip", {{"vxlpack.json", vxlpack_manifest("Gamma")}});
    write_zip(dir / ".vxlpack", {{"vxlpack.json", vxlpack_manifest("Dot")}});
    write_zip(dir / "sub" / "d.vxlpack", {{"vxlpack.json", vxlpack_manifest("Deep")}});
    write_zip(lib.sources / "outside.vxlpack", {{"vxlpack.json", vxlpack_manifest("Outside")}});
    fs::create_symlink(lib.sources / "outside.vxlpack", dir / "link.vxlpack");

    vp::VxlpackImporter importer;
    auto status = lib.scan(importer, dir);
    EXPECT_EQ(status.shape, ResultShape::MultiResult);
    // Invalid entries read "file!reason" and valid ones "file=name". Upper-case "B" comes before
    // "a" because the comparison is by byte.
    EXPECT_EQ(shown(status), (std::vector<std::string>{"B.VXLPACK!InstanceImportVxlpackMalformedManifest", "a.vxlpack=Alpha"}));

    // A file target is read whatever its name; a missing path leaves nothing.
    vp::VxlpackImporter single;
    // The same c.zip was passed over in the folder scan, so the extension matters only when files
    // are picked from a folder.
    EXPECT_EQ(shown(lib.scan(single, dir / "c.zip")), (std::vector<std::string>{"c.zip=Gamma"}));
    vp::VxlpackImporter none;
    EXPECT_EQ(lib.scan(none, dir / "nothing").shape, ResultShape::NoResults);
}

TEST(VxlpackImporterTest, ImportCopiesThePackAndStartsThePreparation) {
    ImportLibrary lib;
    const fs::path pack = lib.sources / "p.vxlpack";
    // The icon sits in a sub-folder of the pack but is expected as icon.webp at the top of the
    // instance: only its extension carries over.
    write_zip(pack, {{"vxlpack.json", vxlpack_manifest("Packed", R"(,"icon":"art/icon.webp")")}, {"art/icon.webp", "WEBP"}});
    vp::VxlpackImporter importer;
    EXPECT_EQ(lib.scan(importer, pack).shape, ResultShape::SingleResult);

    auto first = lib.import(importer, 7);  // a single result is imported whatever the index
    ASSERT_TRUE(first.ok()) << first.error().display_chain();
    // A second import from the same scan works, because importing does not use up the candidate.
    // The given name replaces the one in the manifest.
    auto second = lib.import(importer, 0, "Renamed");
    ASSERT_TRUE(second.ok()) << second.error().display_chain();
    EXPECT_EQ(lib.instance_names(), (std::vector<std::string>{"Packed", "Renamed"}));

    const fs::path dir = lib.instance_dir("Packed");
    // The setup data must hold the pack byte for byte, not a repacked copy.
    EXPECT_EQ(lib.setup_of("Packed")["vxlpack"], get(pack));
    EXPECT_EQ(get(dir / "icon.webp"), "WEBP");
    const auto config = lib.config_of("Packed");
    ASSERT_TRUE(config.game_configuration.version);
    const auto& standard = config.game_configuration.version->get<domain::GameVersionKind::Standard>();
    EXPECT_EQ(standard.release, "1.20.1");
    EXPECT_EQ(standard.modloaders.size(), 1u);  // the repeated loader collapses
    // Both imports have to clear their temporary files.
    EXPECT_TRUE(lib.temp_is_empty());
}

TEST(VxlpackImporterTest, ImportWithoutAValidCandidateCreatesNothing) {
    ImportLibrary lib;
    const fs::path dir = lib.sources / "packs";
    write_zip(dir / "good.vxlpack", {{"vxlpack.json", vxlpack_manifest("Good")}});
    put(dir / "bad.vxlpack", "not a zip");
    vp::VxlpackImporter importer;
    lib.scan(importer, dir);
    vp::VxlpackImporter empty;
    struct Case {
        // Points at importers declared above, which outlive the loop.
        vp::VxlpackImporter* importer;
        std::uint32_t index;
    };
    // Index 2 of two entries; whichever position holds the invalid entry; no results at all.
    auto status = lib.run(importer.get_status());
    // The fixture does not rely on the order of the two entries. If entry 0 is the good pack, the
    // bad one must be at 1.
    const std::uint32_t invalid_at = std::holds_alternative<InvalidImportEntry>(status.entries.at(0)) ? 0 : 1;
    // Three ways to have nothing to import: past the end, an entry that was refused, and an
    // importer that never scanned. They all get the same error.
    for (const auto& c : std::vector<Case>{{&importer, 2}, {&importer, invalid_at}, {&empty, 0}}) {
        auto r = lib.import(*c.importer, c.index);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "invalid importable instance index");
    }
    // Checked after all three attempts, so none of them may leave a partly created instance.
    EXPECT_TRUE(lib.instance_names().empty());
}

TEST(CurseforgeArchiveImporterTest, TheLegacyIconNeverReplacesTheInstancesOwnFiles) {
    ImportLibrary lib;
    const fs::path pack = lib.sources / "cf.zip";
    // The icon named like the instance's own configuration file.
    write_zip(pack, {{"manifest.json", cf_manifest("CfPack")},
                     {"vxl/manifest.json", R"({"icon":"instance.json"})"},
                     {"instance.json", "ICONBYTES"}});
    cfa::CurseforgeArchiveImporter importer;
    // Clears events left from setting up the library, so the later comparison sees only those of
    // the scan.
    lib.drain_events();
    EXPECT_EQ(shown(lib.scan(importer, pack)), (std::vector<std::string>{"cf.zip=CfPack"}));
    // A single target causes exactly one invalidation.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getImportScanStatus"}));

    // Index 3 works although there is one entry, as a single result ignores the index.
    auto imported = lib.import(importer, 3);
    ASSERT_TRUE(imported.ok()) << imported.error().display_chain();
    const fs::path dir = lib.instance_dir("CfPack");
    // The icon's own name is dropped and just its extension kept, so "instance.json" is stored as
    // "icon.json". Keeping the name would put ICONBYTES over the configuration, and the parse on
    // the following line would fail.
    EXPECT_EQ(get(dir / "icon.json"), "ICONBYTES");
    EXPECT_TRUE(instance::schema::parse_instance_config(get(dir / "instance.json")).ok());
    EXPECT_EQ(lib.setup_of("CfPack")["curseforge"], get(pack));
}

TEST(CurseforgeArchiveImporterTest, FolderScanReportsEachArchiveAndRefusesOtherManifestTypes) {
    ImportLibrary lib;
    const fs::path dir = lib.sources / "zips";
    write_zip(dir / "one.zip", {{"manifest.json", cf_manifest("One")}});
    // Differs from the accepted manifest type in letter case alone, which is enough for a refusal
    // with its own reason.
    write_zip(dir / "case.zip", {{"manifest.json", cf_manifest("Case", "MinecraftModpack")}});
    // This importer treats every regular file of the folder as a candidate, so a text file shows
    // up as malformed. The sub-folder created next is not listed.
    put(dir / "readme.txt", "hello");
    fs::create_directories(dir / "folder");
    cfa::CurseforgeArchiveImporter importer;
    lib.drain_events();
    auto status = lib.scan(importer, dir);
    EXPECT_EQ(status.shape, ResultShape::MultiResult);
    EXPECT_EQ(shown(status), (std::vector<std::string>{"case.zip!InstanceImportCfZipNotMinecraftModpack",
                                                       "one.zip=One", "readme.txt!InstanceImportCfZipMalformed"}));
    EXPECT_EQ(lib.drain_events().size(), 3u);  // one invalidation per recorded candidate

    // Three entries were recorded, so 5 is out of range. Here the message includes the number,
    // unlike the one of the vxlpack importer.
    auto r = lib.import(importer, 5);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "invalid importable instance index 5");
}

// Prepares the two replies that identification needs. The routes are registered on the referenced
// fakes, so a temporary of this type is enough.
struct ModrinthFake {
    instance_test::FakePlatforms& fakes;
    void knows(const std::string& sha512, std::optional<std::string> icon_url) {
        mr::Version version;
        version.id = "ver-1";
        version.project_id = "proj-1";
        // The reply is keyed by digest, and its project id leads to the second route. If either
        // did not match, the pack would count as unknown.
        std::map<std::string, mr::Version> answer{{sha512, version}};
        fakes.modrinth.route("POST", "/v2/version_files", FakeResponse::json(serde::to_string(answer)));
        mr::Project project;
        project.id = "proj-1";
        project.title = "Project Title";
        project.icon_url = std::move(icon_url);
        fakes.modrinth.route("GET", "/v2/project/proj-1", FakeResponse::json(serde::to_string(project)));
    }
};

TEST(ModrinthArchiveImporterTest, PacksAreIdentifiedByTheDigestOfTheWholeFile) {
    ImportLibrary lib;
    const fs::path dir = lib.sources / "mr";
    write_zip(dir / "known.mrpack", {{"modrinth.index.json", mrpack_index("Known")}});
    write_zip(dir / "cf.zip", {{"manifest.json", cf_manifest("Cf")}});
    // A hidden file is still a candidate and gets a reason, while the link created below is absent
    // from the expected list.
    put(dir / ".DS_Store", "junk");
    write_zip(lib.sources / "elsewhere.mrpack", {{"modrinth.index.json", mrpack_index("Linked")}});
    fs::create_symlink(lib.sources / "elsewhere.mrpack", dir / "link.mrpack");
    // Computed from the file's bytes apart from the importer, so a digest of only the index member
    // would not match the prepared reply.
    const std::string sha = instance_test::hex_digest(digest::Algorithm::Sha512, get(dir / "known.mrpack"));
    ModrinthFake{lib}.knows(sha, std::nullopt);

    mra::ModrinthArchiveImporter importer;
    auto status = lib.scan(importer, dir);
    EXPECT_EQ(shown(status),
              (std::vector<std::string>{".DS_Store!InstanceImportMrpackMalformed",
                                        "cf.zip!InstanceImportMrpackMissingManifest", "known.mrpack=Known"}));
    // Only the pack was looked up, by its SHA-512.
    const auto lookups = lib.modrinth.requests_to("/v2/version_files");
    // The other two files fail at the index, before hashing, and so send no request.
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_NE(lookups[0].body.find(sha), std::string::npos);

    // The files are read concurrently, so the position of the one valid entry is searched for
    // instead of assumed.
    std::uint32_t at = 0;
    for (; at < status.entries.size(); ++at)
        if (std::holds_alternative<ImportableInstance>(status.entries[at])) break;
    auto imported = lib.import(importer, at);
    ASSERT_TRUE(imported.ok()) << imported.error().display_chain();
    const auto config = lib.config_of("Known");
    // The link exists only if both replies were used; the version id comes from the first.
    ASSERT_TRUE(config.modpack);
    EXPECT_TRUE(config.modpack->locked);
    EXPECT_EQ(config.modpack->modpack.get<domain::ModpackKind::Modrinth>().version_id, "ver-1");
    EXPECT_EQ(lib.setup_of("Known")["modrinth"], get(dir / "known.mrpack"));
}

TEST(ModrinthArchiveImporterTest, AnUnknownPackImportsUnlinkedAndAFailedIconDownloadCreatesNothing) {
    ImportLibrary lib;
    const fs::path pack = lib.sources / "p.mrpack";
    write_zip(pack, {{"modrinth.index.json", mrpack_index("Solo")}});

    mra::ModrinthArchiveImporter unknown;  // the fake answers 404: no metadata
    lib.scan(unknown, pack);
    // A failed lookup is no failure of the import: the instance is created, just without a
    // modpack.
    auto imported = lib.import(unknown, 0, "Unlinked");
    ASSERT_TRUE(imported.ok()) << imported.error().display_chain();
    EXPECT_FALSE(lib.config_of("Unlinked").modpack);

    const std::string sha = instance_test::hex_digest(digest::Algorithm::Sha512, get(pack));
    // The project now names an icon that the file server does not have, so identification succeeds
    // and the download fails.
    ModrinthFake{lib}.knows(sha, lib.files.url("/files/missing.png"));
    // A new importer has to scan again, because the candidate of the first one was stored without
    // metadata.
    mra::ModrinthArchiveImporter known;
    lib.scan(known, pack);
    auto failed = lib.import(known, 0);
    EXPECT_FALSE(failed.ok());
    // Only the instance from the first import remains, and no temporary files, so the failure came
    // before creation or left no trace.
    EXPECT_EQ(lib.instance_names(), (std::vector<std::string>{"Unlinked"}));
    EXPECT_TRUE(lib.temp_is_empty());
}

}  // namespace
}  // namespace tarnel::importer_test

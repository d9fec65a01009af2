/*
 * Writes launcher folders to disk, scans them with the legacy Vexlar and Curseforge importers, and
 * checks what an import puts into the new instance. The import tests share one order: write
 * sources under `lib.sources`, call `lib.scan`, then `lib.import` on the same importer with an
 * index into the scanned entries. `lib.import` waits for the preparation to end, so the instance
 * folder, its config and the recorded `.setup` entries can be read right after it. The default
 * scan path and the loader ids are checked without a library.
 */
#include "tarnel_app/managers/importer/curseforge/CurseforgeImporter.hpp"
#include "tarnel_app/managers/importer/legacy_vexlar/LegacyVexlarImporter.hpp"

#include "tarnel_app/managers/importer/tests/ImportFixture.hpp"
#include "testkit/ScopedEnv.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::importer_test {
namespace {

namespace lv = importer::legacy_vexlar;
namespace cfapp = importer::curseforge;

// `extra` lands between the loader object and the closing brace, so it must be empty or start with
// a comma: `,"timePlayed":5` gives `{"loader":{...},"timePlayed":5}`.
std::string legacy_config(const std::string& extra) {
    return R"({"loader":{"loaderType":"fabric","loaderVersion":"0.15.7","mcVersion":"1.20.1"})" + extra + "}";
}

TEST(LegacyVexlarImporterTest, ScanListsInstanceFoldersOnly) {
    ImportLibrary lib;
    const fs::path dir = lib.sources / "instances";
    put(dir / "Good" / "config.json", legacy_config(""));
    // Valid JSON without `mcVersion`: the folder is still listed, as an invalid entry with a
    // reason.
    put(dir / "Broken" / "config.json", R"({"loader":{"loaderType":"forge"}})");
    // The byte 0xff never occurs in UTF-8. Unlike `Broken`, this folder is left out of the results
    // altogether.
    put(dir / "NotUtf8" / "config.json", std::string("{\"x\":\"\xff\"}"));
    put(dir / "Empty" / "readme.txt", "no config");
    put(dir / "file.txt", "a file");
    put(lib.sources / "real" / "config.json", legacy_config(""));
    // Both links lead to a valid config outside `instances`. Neither a linked config file nor a
    // linked folder may show up in the list.
    fs::create_directories(dir / "LinkedConfig");
    fs::create_symlink(lib.sources / "real" / "config.json", dir / "LinkedConfig" / "config.json");
    fs::create_directory_symlink(lib.sources / "real", dir / "LinkedFolder");

    lv::LegacyVexlarImporter importer;
    // Empties the event queue first, so that the count of two below covers this scan alone.
    lib.drain_events();
    auto status = lib.scan(importer, dir);
    EXPECT_EQ(status.shape, ResultShape::MultiResult);
    // `shown` sorts its strings, so this is alphabetical order and says nothing about the order of
    // the entries.
    EXPECT_EQ(shown(status), (std::vector<std::string>{"Broken!InstanceImportLegacyBadConfigFile", "Good=Good"}));
    EXPECT_EQ(lib.drain_events().size(), 2u);

    // A path to a plain file is no error: `lib.scan` expects success, and the shape is
    // `NoResults`.
    lv::LegacyVexlarImporter on_file;
    EXPECT_EQ(lib.scan(on_file, dir / "file.txt").shape, ResultShape::NoResults);
}

TEST(LegacyVexlarImporterTest, ImportKeepsPlayTimeIconAndFilesButNothingOutsideTheFolder) {
    ImportLibrary lib;
    const fs::path src = lib.sources / "instances" / "Old";
    put(lib.sources / "secret.png", "SECRET");
    put(src / "bg.png", "BACKGROUND");
    put(src / "mods" / "a.jar", "JAR");
    put(src / "installing.lock", "");
    // Shares its name with the launcher's own config but lies one level down, so it must be
    // copied. The exclusion holds for the top level.
    put(src / "config" / "config.json", "kept: not at the top");
    fs::create_symlink(lib.sources / "secret.png", src / "mods" / "leak.jar");
    // 4294967295 is the largest 32-bit value, so converting it to seconds must overflow. A
    // `lastPlayed` of 0 must arrive as the epoch, not as an absent value.
    put(src / "config.json",
        legacy_config(R"(,"timePlayed":4294967295,"lastPlayed":0,"background":"bg.png")"));

    lv::LegacyVexlarImporter importer;
    lib.scan(importer, src.parent_path());
    auto imported = lib.import(importer, 0);
    ASSERT_TRUE(imported.ok()) << imported.error().display_chain();

    const fs::path dir = lib.instance_dir("Old");
    const auto config = lib.config_of("Old");
    EXPECT_EQ(config.seconds_played, std::numeric_limits<std::uint32_t>::max());  // saturated, not wrapped
    ASSERT_TRUE(config.last_played);
    EXPECT_EQ(config.last_played->time_since_epoch().count(), 0);
    EXPECT_EQ(get(dir / "icon.png"), "BACKGROUND");
    // The fixture records "<dir>" for a folder, so this expects a directory named
    // `modpack-complete` in `.setup`.
    EXPECT_EQ(lib.setup_of("Old")["modpack-complete"], "<dir>");
    EXPECT_EQ(get(dir / "instance" / "mods" / "a.jar"), "JAR");
    EXPECT_EQ(get(dir / "instance" / "config" / "config.json"), "kept: not at the top");
    // `symlink_status` looks at the link itself, so a copied `leak.jar` link would be found even
    // if its target did not exist.
    for (const char* left_out : {"config.json", "installing.lock", "bg.png", "mods/leak.jar"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "instance" / left_out))) << left_out;
}

TEST(LegacyVexlarImporterTest, BackgroundsOutsideTheFolderGiveNoIcon) {
    ImportLibrary lib;
    const fs::path root = lib.sources / "instances";
    put(lib.sources / "secret.png", "SECRET");
    struct Case {
        const char* folder;
        std::string background;
    };
    // Two `..` steps lead from `instances/Escape` up to `sources`, where the secret image lies.
    // `Linked` names a file inside the folder that points out of it, so checking the text of the
    // path alone would not catch it.
    const std::vector<Case> cases{
        {"Escape", "../../secret.png"},
        {"Absolute", (lib.sources / "secret.png").string()},
        {"Linked", "link.png"},
        {"Missing", "nothing.png"},
    };
    for (const auto& c : cases) {
        put(root / c.folder / "config.json", legacy_config(R"(,"background":")" + c.background + "\""));
        if (std::string(c.folder) == "Linked") fs::create_symlink(lib.sources / "secret.png", root / c.folder / "link.png");
    }
    lv::LegacyVexlarImporter importer;
    auto status = lib.scan(importer, root);
    ASSERT_EQ(status.entries.size(), cases.size());
    // The folder name is read from the entry, because the order of the entries need not match
    // `cases`.
    for (std::uint32_t i = 0; i < status.entries.size(); ++i) {
        const auto name = std::get<ImportableInstance>(status.entries[i]).instance_name;
        auto imported = lib.import(importer, i);
        // An image that is refused or missing costs the icon, not the import.
        ASSERT_TRUE(imported.ok()) << name << ": " << imported.error().display_chain();
        EXPECT_FALSE(lib.config_of(name).icon) << name;
    }
}

TEST(LegacyVexlarImporterTest, DefaultPathFollowsTheOverrideFile) {
    const testkit::TempDir scratch("tarnel-legacy-home");
    const fs::path& home = scratch.path();
    // Must be set before the first call, since the default path is built from this variable.
    testkit::ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    EXPECT_EQ(lv::get_default_scan_path().value(), home / "data" / "vexlar_next" / "instances");
    fs::create_directories(home / "moved");
    put(home / "data" / "vexlar_next" / "override.data", (home / "moved").string());
    EXPECT_EQ(lv::get_default_scan_path().value(), home / "moved" / "instances");
    // The text of the file is taken as it is, without trimming: the newline makes it a different
    // path, which does not exist, so the default comes back.
    put(home / "data" / "vexlar_next" / "override.data", (home / "moved").string() + "\n");  // names no folder
    EXPECT_EQ(lv::get_default_scan_path().value(), home / "data" / "vexlar_next" / "instances");
}

// As in `legacy_config`, `extra` must be empty or start with a comma. The import test reads
// project id 12 and the locked state back from here.
std::string cf_instance(const std::string& name, const std::string& extra) {
    return R"({"name":")" + name + R"(","gameVersion":"1.20.1","isUnlocked":false,"projectID":12,"fileID":34)" + extra +
           "}";
}

TEST(CurseforgeImporterTest, ScanAndImportOfAnAppInstance) {
    ImportLibrary lib;
    const fs::path root = lib.sources / "Instances";
    // The folder and the pack have different names, so that the result `Pack Folder=App Pack`
    // shows which one is used where.
    const fs::path src = root / "Pack Folder";
    put(src / "minecraftinstance.json", cf_instance("App Pack", R"(,"profileImagePath":"profileImage/p.jpg","extra":1)"));
    put(src / "manifest.json", cf_manifest("App Pack"));
    put(src / "modelist.html", "<html>");
    put(src / "profileImage" / "p.jpg", "JPEG");
    put(src / "mods" / "m.jar", "JAR");
    put(src / "config" / "manifest.json", "kept");
    // `Bad` lacks the required keys and `Negative` has a project id below zero, and both are
    // listed as invalid. `NoDescriptor` has no `minecraftinstance.json` and is not listed at all.
    put(root / "Bad" / "minecraftinstance.json", "{}");
    put(root / "Negative" / "minecraftinstance.json", R"({"name":"N","gameVersion":"1","isUnlocked":true,"projectID":-1,"fileID":1})");
    put(root / "NoDescriptor" / "mods" / "x.jar", "x");

    cfapp::CurseforgeImporter importer;
    auto status = lib.scan(importer, root);
    EXPECT_EQ(shown(status), (std::vector<std::string>{"Bad!InstanceImportLegacyBadConfigFile",
                                                       "Negative!InstanceImportLegacyBadConfigFile",
                                                       "Pack Folder=App Pack"}));
    // `import` takes an index into the unsorted entries, so the test looks for the single
    // importable one. If there were none, `at` would be 3 and the import would fail.
    std::uint32_t at = 0;
    for (; at < status.entries.size(); ++at)
        if (std::holds_alternative<ImportableInstance>(status.entries[at])) break;
    auto imported = lib.import(importer, at);
    ASSERT_TRUE(imported.ok()) << imported.error().display_chain();

    const fs::path dir = lib.instance_dir("App Pack");
    // The icon keeps the extension of its source: `p.jpg` becomes `icon.jpg`.
    EXPECT_EQ(get(dir / "icon.jpg"), "JPEG");
    EXPECT_EQ(get(dir / "instance" / "mods" / "m.jar"), "JAR");
    EXPECT_EQ(get(dir / "instance" / "config" / "manifest.json"), "kept");
    for (const char* left_out : {"minecraftinstance.json", "manifest.json", "modelist.html", "profileImage"})
        EXPECT_FALSE(fs::exists(dir / "instance" / left_out)) << left_out;
    const auto config = lib.config_of("App Pack");
    ASSERT_TRUE(config.modpack);
    EXPECT_TRUE(config.modpack->locked);  // the app says it is not unlocked
    EXPECT_EQ(config.modpack->modpack.get<domain::ModpackKind::Curseforge>().project_id, 12u);
    // The descriptor holds no play time, which must stay absent rather than turn into zero.
    EXPECT_FALSE(config.seconds_played);

    // The scan gave three entries, so index 5 is out of range and must come back as an error.
    auto r = lib.import(importer, 5);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "invalid importable instance index 5");
}

TEST(CurseforgeImporterTest, ProfileImagesOutsideTheInstanceAreNotRead) {
    ImportLibrary lib;
    const fs::path root = lib.sources / "Instances";
    put(lib.sources / "secret.png", "SECRET");
    // An absolute path to an image that does exist: the import succeeds, but without an icon.
    put(root / "A" / "minecraftinstance.json",
        cf_instance("A", R"(,"profileImagePath":")" + (lib.sources / "secret.png").string() + "\""));
    cfapp::CurseforgeImporter importer;
    lib.scan(importer, root);
    ASSERT_TRUE(lib.import(importer, 0).ok());
    EXPECT_FALSE(lib.config_of("A").icon);
}

TEST(CurseforgeImporterTest, LoaderIds) {
    // Forge and neoforge names pass through whole, while fabric and quilt names lose the game
    // version after the second dash. `fabricated-1-2` is shortened too, so the leading text
    // decides, not the whole first word. With no dash there is nothing to cut.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"forge-47.2.0", "forge-47.2.0"},       {"neoforge-21.1.1", "neoforge-21.1.1"},
        {"fabric-0.15.7-1.20.1", "fabric-0.15.7"}, {"quilt-0.23.0-1.20.1", "quilt-0.23.0"},
        {"fabric", "fabric"},                   {"fabricated-1-2", "fabricated-1"},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(cfapp::loader_id(name), id) << name;
}

}  // namespace
}  // namespace tarnel::importer_test

/*
 * Exports one prepared instance to three archive formats and reads the results back with the
 * manifest readers and the importer's override extraction. The fixture class lays out cached and
 * uncached files, runs an export until its task ends, and turns the stored overrides into a map
 * for comparison. The expectations rest on one split: a selected file is either referenced in the
 * manifest or stored under overrides, not both. The last tests cover refusals before a task exists
 * and failures while the archive is placed.
 */
#include "tarnel_app/managers/exports/InstanceExportManager.hpp"

#include "tarnel_app/managers/exports/tests/ExportFixture.hpp"
#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_platforms/curseforge/Manifest.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_platforms/vexlar/PackManifest.hpp"

namespace tarnel::exports::test {
namespace {

namespace v1 = platforms::vexlar::manifest::v1;
namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;

// The number pair is the CurseForge project and file, the P- string the Modrinth project; a
// missing one means that platform does not know the file. The closing -1 is the stored murmur2,
// negative so that the step from signed to unsigned is exercised.
const CachedContent kBoth{"mods", "mods", "both.jar", "both-bytes", std::pair(100, 1000), "P-both", -1};
const CachedContent kModrinthOnly{"mods", "mods", "mr-only.jar", "mr-bytes", std::nullopt, "P-mr"};
const CachedContent kCurseforgeOnly{"mods", "mods", "cf-only.jar", "cf-bytes", std::pair(200, 2000), std::nullopt};
// Cached but known to neither platform, so each format has to store it.
const CachedContent kUnknown{"mods", "mods", "unknown.jar", "unknown-bytes", std::nullopt, std::nullopt};
// A resource pack known to CurseForge whose name a mod file shares.
const CachedContent kPack{"resourcepacks", "resourcepacks", "shared.zip", "pack-bytes", std::pair(300, 3000),
                          std::nullopt};

class ExportArchivesTest : public ExportFixture {
protected:
    // Registers an instance made from CurseForge project 11, file 22, with an icon, five cached
    // files and plain files around them. The expected overrides in kAlwaysStored and the calls of
    // with() match this layout.
    void fill() {
        auto config = fabric_config();
        config.icon = "icon.png";
        domain::ModpackInfo source;
        source.modpack = domain::Modpack(serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{11, 22});
        config.modpack = source;
        register_instance(config);
        std::ofstream(instance_dir() / "icon.png", std::ios::binary) << "PNG!";
        for (const auto& c : {kBoth, kModrinthOnly, kCurseforgeOnly, kUnknown, kPack}) add(c);
        // Has the file name of kPack but lies in mods and is not cached as a mod, so it must be
        // stored even where the resource pack is referenced.
        write("mods/shared.zip", "mod-named-like-pack");
        write("config/mod/a.toml", "a=1");
        write("options.txt", "fov:70");
        // Not part of everything_but_saves, so finding it in an archive would show that the filter
        // was ignored.
        write("saves/world/level.dat", "level");
        // Selected by the filter yet absent from the expected overrides: a symbolic link is not
        // stored.
        fs::create_symlink(game_dir() / "options.txt", game_dir() / "link.txt");
    }

    // A name taken without a level of its own stands for the whole folder or file.
    static ExportEntry everything_but_saves() {
        return ExportEntry().take("mods").take("resourcepacks").take("config").take("options.txt").take("link.txt");
    }

    // Runs an export to completion and returns the archive's path.
    fs::path export_to(ExportTarget target, AddonBundling bundling, ExportEntry filter, const std::string& file) {
        const fs::path out = saved / file;
        // The returned id only says that the task was started. The archive may be read once
        // wait_task has returned; reading it earlier would race with the writing.
        auto id = run(export_instance(app->instance_export_manager(app), kInstance, target, out, bundling,
                                      std::move(filter), "2.0"));
        EXPECT_TRUE(id.ok()) << id.error().display_chain();
        // EXPECT_TRUE lets the function go on, so this return keeps *id from being read on an
        // error.
        if (!id.ok()) return out;
        EXPECT_EQ(wait_task(*id), std::nullopt);
        return out;
    }

    // The overrides the importer's reader extracts from the archive, with their bytes.
    std::map<std::string, std::string> extracted(const fs::path& archive) {
        // Named after the archive, so archives extracted within one test need different file names
        // to keep their contents apart.
        const fs::path into = root / ("extracted-" + archive.filename().string());
        modpack::OverrideRules rules{{"overrides"}, modpack::UnsafeEntry::Fail};
        auto done = modpack::extract_overrides(archive, rules, into, {});
        EXPECT_TRUE(done.ok()) << done.error().display_chain();
        std::map<std::string, std::string> out;
        for (const auto& name : files_below(into)) {
            std::ifstream in(into / name, std::ios::binary);
            out[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return out;
    }
};

// What a Reference export of everything_but_saves stores in each of the three formats. Files that
// only some formats can reference are added to it with with().
const std::map<std::string, std::string> kAlwaysStored{
    {"mods/unknown.jar", "unknown-bytes"},
    {"mods/shared.zip", "mod-named-like-pack"},
    {"config/mod/a.toml", "a=1"},
    {"options.txt", "fov:70"},
};

// base comes by value, so the shared constant stays as it is; a key already there takes the new
// bytes.
std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        std::vector<std::pair<std::string, std::string>> more) {
    for (auto& [k, v] : more) base[k] = v;
    return base;
}

TEST_F(ExportArchivesTest, OwnPackReferencesPlatformContentAndStoresTheRest) {
    fill();
    const auto archive = export_to(ExportTarget::Vexlar, AddonBundling::Reference, everything_but_saves(), "p.vxlpack");
    auto [entries, order] = read_archive(archive);
    // Stops the test before order[0] and order[1] could be read out of range.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "vxlpack.json");
    EXPECT_EQ(order[1], ".vxl/icon.png");
    EXPECT_EQ(entries[".vxl/icon.png"], "PNG!");

    auto manifest = v1::Manifest::from_bytes(pack_member(archive, "vxlpack.json")).value();
    EXPECT_EQ(manifest.name, "Pack One");
    EXPECT_EQ(manifest.icon, ".vxl/icon.png");
    EXPECT_EQ(manifest.overrides, "overrides");
    EXPECT_EQ(manifest.dependencies.minecraft, "1.20.1");
    ASSERT_EQ(manifest.dependencies.modloaders.size(), 1u);
    EXPECT_EQ(manifest.dependencies.modloaders[0], (v1::ModloaderDependency{v1::ModloaderType::Fabric, "0.15.11", true}));
    ASSERT_TRUE(manifest.source);
    EXPECT_EQ(manifest.source->get<v1::ModpackSourceKind::Curseforge>(),
              (v1::CurseforgeSource{11, 22, std::nullopt, std::nullopt}));
    // The set makes the comparison independent of the order of entries; it would also hide a file
    // listed twice.
    std::set<std::string> referenced;
    for (const auto& e : manifest.entries) {
        const auto& h = e.get<v1::PackFileKind::Platform>().hashes;
        referenced.insert(h.sha512);
        if (h.sha512 == sha512_hex(kBoth.bytes)) {
            EXPECT_EQ(h.sha1, sha1_hex(kBoth.bytes));
            EXPECT_EQ(h.murmur2, 4294967295u);  // the stored -1, read unsigned
        }
    }
    EXPECT_EQ(referenced, (std::set<std::string>{sha512_hex(kBoth.bytes), sha512_hex(kModrinthOnly.bytes),
                                                 sha512_hex(kCurseforgeOnly.bytes), sha512_hex(kPack.bytes)}));
    // A mod is matched against cached mods only, never against a cached resource pack of the same name.
    EXPECT_EQ(extracted(archive), kAlwaysStored);
    EXPECT_EQ(*refreshes, 2);  // mods and resource packs were named, shader packs not
}

// The same selection is split differently by each format: both.jar is referenced in both, while
// mr-only.jar is stored in the CurseForge pack and cf-only.jar in the Modrinth one.
TEST_F(ExportArchivesTest, CurseforgeAndModrinthListTheirOwnPlatformOnly) {
    fill();
    {
        const auto archive =
            export_to(ExportTarget::Curseforge, AddonBundling::Reference, everything_but_saves(), "p.zip");
        auto manifest = cf::Manifest::from_bytes(pack_member(archive, "manifest.json")).value();
        EXPECT_EQ(manifest.minecraft.version, "1.20.1");
        EXPECT_EQ(manifest.minecraft.mod_loaders, (std::vector<cf::ModLoaders>{{"fabric-0.15.11", true}}));
        EXPECT_EQ(manifest.manifest_type, "minecraftModpack");
        EXPECT_EQ(manifest.version, "2.0");
        EXPECT_EQ(manifest.author, "");
        EXPECT_EQ(manifest.overrides, "overrides");
        std::set<std::pair<std::int32_t, std::int32_t>> files;
        for (const auto& f : manifest.files) {
            EXPECT_TRUE(f.required);
            files.insert({f.project_id, f.file_id});
        }
        // shared.zip is missing although CurseForge knows it as 300 and 3000: the resource pack is
        // not listed in this format and must turn up in the overrides below.
        EXPECT_EQ(files, (std::set<std::pair<std::int32_t, std::int32_t>>{{100, 1000}, {200, 2000}}));
        EXPECT_EQ(extracted(archive), with(kAlwaysStored, {{"mods/mr-only.jar", "mr-bytes"},
                                                           {"resourcepacks/shared.zip", "pack-bytes"}}));
    }
    {
        const auto archive =
            export_to(ExportTarget::Modrinth, AddonBundling::Reference, everything_but_saves(), "p.mrpack");
        auto index =
            mr::ModpackIndex::from_bytes(pack_member(archive, "modrinth.index.json")).value();
        EXPECT_EQ(index.version_id, "2.0");
        EXPECT_EQ(index.name, "Pack One");
        EXPECT_EQ(index.summary, std::nullopt);
        EXPECT_EQ(index.dependencies.minecraft, "1.20.1");
        EXPECT_EQ(index.dependencies.fabric_loader, "0.15.11");
        EXPECT_EQ(index.dependencies.forge, std::nullopt);
        std::map<std::string, mr::ModrinthFile> files;
        for (const auto& f : index.files) files[f.path] = f;
        // Must hold before at() is called. With exactly two files, cf-only.jar and shared.zip
        // cannot be among them once the two other mods are found.
        ASSERT_EQ(files.size(), 2u);
        const auto& both = files.at("mods/both.jar");
        EXPECT_EQ(both.hashes.sha512, sha512_hex(kBoth.bytes));
        EXPECT_EQ(both.hashes.sha1, sha1_hex(kBoth.bytes));
        EXPECT_EQ(both.downloads, (std::vector<std::string>{"https://cdn.example/both.jar"}));
        EXPECT_EQ(both.file_size, kBoth.bytes.size());
        EXPECT_EQ(both.env, std::nullopt);
        EXPECT_TRUE(files.count("mods/mr-only.jar"));
        EXPECT_EQ(extracted(archive), with(kAlwaysStored, {{"mods/cf-only.jar", "cf-bytes"},
                                                           {"resourcepacks/shared.zip", "pack-bytes"}}));
    }
}

// Each loader's version goes into each format in the form the format uses, as
// the platform's own packs of that loader carry it.
TEST_F(ExportArchivesTest, EachLoaderIsWrittenInTheFormOfEachFormat) {
    // Forge versions are stored with the game version in front, which both formats drop:
    // 1.20.1-47.2.0 becomes 47.2.0. The branch form also repeats it at the end, so
    // 1.7.10-10.13.4.1614-1.7.10 becomes 10.13.4.1614. The -beta of NeoForge belongs to its
    // version and must stay.
    const struct {
        std::string name, release;
        domain::ModLoader loader;
        std::string modrinth_key, modrinth_version, curseforge_id;
    } cases[] = {
        {"Forge", "1.20.1", {domain::ModLoaderType::Forge, "1.20.1-47.2.0"}, "forge", "47.2.0", "forge-47.2.0"},
        {"Forge with a branch", "1.7.10", {domain::ModLoaderType::Forge, "1.7.10-10.13.4.1614-1.7.10"}, "forge",
         "10.13.4.1614", "forge-10.13.4.1614"},
        {"NeoForge", "1.20.4", {domain::ModLoaderType::Neoforge, "20.4.80-beta"}, "neoforge", "20.4.80-beta",
         "neoforge-20.4.80-beta"},
        {"Fabric", "1.20.1", {domain::ModLoaderType::Fabric, "0.15.11"}, "fabric-loader", "0.15.11", "fabric-0.15.11"},
        {"Quilt", "1.20.1", {domain::ModLoaderType::Quilt, "0.23.1"}, "quilt-loader", "0.23.1", "quilt-0.23.1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = fabric_config();
        // Swaps only the game version and its single loader; registering the configuration again
        // makes this round's exports use them.
        config.game_configuration.version =
            domain::GameVersion(serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{c.release, {c.loader}});
        register_instance(config);
        write("options.txt", "fov:70");
        const std::string stem = "loader-" + std::to_string(++n);

        const auto mrpack = export_to(ExportTarget::Modrinth, AddonBundling::SelfContained,
                                      ExportEntry().take("options.txt"), stem + ".mrpack");
        const std::string text = pack_member(mrpack, "modrinth.index.json");
        // The raw text shows what parsing would hide: the indentation, the spelling of the keys,
        // and the closing brace right after the loader, which rules out a further dependency.
        EXPECT_NE(text.find("  \"dependencies\": {\n    \"minecraft\": \"" + c.release + "\",\n    \"" + c.modrinth_key +
                            "\": \"" + c.modrinth_version + "\"\n  }"),
                  std::string::npos)
            << text;
        const auto index = mr::ModpackIndex::from_bytes(text).value();
        EXPECT_EQ(index.dependencies.minecraft, c.release);

        const auto zip = export_to(ExportTarget::Curseforge, AddonBundling::SelfContained,
                                   ExportEntry().take("options.txt"), stem + ".zip");
        const auto manifest = cf::Manifest::from_bytes(pack_member(zip, "manifest.json")).value();
        EXPECT_EQ(manifest.minecraft.version, c.release);
        EXPECT_EQ(manifest.minecraft.mod_loaders, (std::vector<cf::ModLoaders>{{c.curseforge_id, true}}));
    }
}

TEST_F(ExportArchivesTest, SelfContainedExportsStoreEverySelectedFile) {
    fill();
    // With SelfContained even files known to a platform are stored, so the three formats must hold
    // the same eight files.
    const auto all = with(kAlwaysStored, {{"mods/both.jar", "both-bytes"},
                                          {"mods/mr-only.jar", "mr-bytes"},
                                          {"mods/cf-only.jar", "cf-bytes"},
                                          {"resourcepacks/shared.zip", "pack-bytes"}});
    struct Case {
        ExportTarget target;
        std::string manifest;
    };
    for (const auto& c : {Case{ExportTarget::Vexlar, "vxlpack.json"}, Case{ExportTarget::Curseforge, "manifest.json"},
                          Case{ExportTarget::Modrinth, "modrinth.index.json"}}) {
        SCOPED_TRACE(c.manifest);
        // Gives three different archive names, such as vxlpack.json.zip, and with them three
        // separate extraction folders.
        const auto archive = export_to(c.target, AddonBundling::SelfContained, everything_but_saves(), c.manifest + ".zip");
        EXPECT_EQ(extracted(archive), all);
        const auto text = pack_member(archive, c.manifest);
        if (c.target == ExportTarget::Vexlar) {
            EXPECT_TRUE(v1::Manifest::from_bytes(text).value().entries.empty());
        }
        if (c.target == ExportTarget::Curseforge) {
            EXPECT_TRUE(cf::Manifest::from_bytes(text).value().files.empty());
        }
        if (c.target == ExportTarget::Modrinth) {
            EXPECT_TRUE(mr::ModpackIndex::from_bytes(text).value().files.empty());
        }
    }
    // No reference is looked up in a self-contained export, so none of the three may refresh the
    // cache.
    EXPECT_EQ(*refreshes, 0);
}

TEST_F(ExportArchivesTest, ExplicitModsLevelResolvesOnlyItsFiles) {
    fill();
    ExportEntry mods;
    // Here mods has a level of its own with two names. mr-only.jar and cf-only.jar are cached and
    // known but not selected, so they may appear neither as entries nor as overrides.
    mods.take("both.jar").take("unknown.jar");
    const auto archive = export_to(ExportTarget::Vexlar, AddonBundling::Reference, ExportEntry().take("mods", mods),
                                   "explicit.vxlpack");
    auto manifest = v1::Manifest::from_bytes(pack_member(archive, "vxlpack.json")).value();
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(manifest.entries[0].get<v1::PackFileKind::Platform>().hashes.sha512, sha512_hex(kBoth.bytes));
    EXPECT_EQ(extracted(archive), (std::map<std::string, std::string>{{"mods/unknown.jar", "unknown-bytes"}}));
}

TEST_F(ExportArchivesTest, IconIsOptionalAndNamedByItsExtension) {
    struct Case {
        std::optional<std::string> icon_name;
        bool file_exists;
        std::optional<std::string> entry;
    };
    // An extension is carried over, a name without one gives png, a configured icon whose file is
    // missing gives no icon, and neither does an instance without one.
    for (const auto& c : {Case{"icon.jpeg", true, ".vxl/icon.jpeg"}, Case{"icon", true, ".vxl/icon.png"},
                          Case{"icon.png", false, std::nullopt}, Case{std::nullopt, false, std::nullopt}}) {
        SCOPED_TRACE(c.icon_name.value_or("(none)"));
        auto config = fabric_config();
        config.icon = c.icon_name;
        register_instance(config);
        // Removes the icon left by the previous case. Only regular files directly in the instance
        // folder go, and options.txt is written again afterwards.
        for (const auto& e : fs::directory_iterator(instance_dir()))
            if (e.is_regular_file()) fs::remove(e.path());
        if (c.file_exists) std::ofstream(instance_dir() / *c.icon_name, std::ios::binary) << "IMG";
        write("options.txt", "o");
        const auto archive = export_to(ExportTarget::Vexlar, AddonBundling::Reference, ExportEntry().take("options.txt"),
                                       "icon-" + c.icon_name.value_or("none") + std::to_string(c.file_exists) + ".zip");
        auto [entries, order] = read_archive(archive);
        auto manifest = v1::Manifest::from_bytes(entries["vxlpack.json"]).value();
        EXPECT_EQ(manifest.icon, c.entry);
        // Manifest, icon and options.txt make three members; without an icon two remain. ASSERT
        // keeps the reads of order[1] and back() valid.
        ASSERT_EQ(order.size(), c.entry ? 3u : 2u);
        if (c.entry) {
            EXPECT_EQ(order[1], *c.entry);
        }
        EXPECT_EQ(order.back(), "overrides/options.txt");
    }
}

TEST_F(ExportArchivesTest, RefusalsCreateNoTask) {
    struct Case {
        std::string name;
        // Runs after the registry has been cleared, so the first case, whose setup is empty, is
        // left with no instance at all.
        std::function<void()> setup;
        std::string error;
    };
    std::vector<Case> cases{
        {"unknown id", [] {}, "attempted to use invalid InstanceId 1"},
        {"invalid instance", [this] { register_invalid(); }, "Instance 1 is not in a valid state"},
        {"no game version",
         [this] {
             auto config = fabric_config();
             config.game_configuration.version.reset();
             register_instance(config);
         },
         "Instance 1's game version is not known so it cannot be exported"},
        {"custom version",
         [this] {
             auto config = fabric_config();
             config.game_configuration.version =
                 domain::GameVersion(serde::kind<domain::GameVersionKind::Custom>, std::string("custom.json"));
             register_instance(config);
         },
         "Instance 1 has a custom game version file so it cannot be exported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an instance registered by the case before could decide the outcome.
        run(app->instance_manager(app)->instances.write())->clear();
        c.setup();
        for (auto target : {ExportTarget::Curseforge, ExportTarget::Modrinth, ExportTarget::Vexlar}) {
            auto id = run(export_instance(app->instance_export_manager(app), kInstance, target, saved / "x.zip",
                                          AddonBundling::Reference, ExportEntry(), "1"));
            ASSERT_FALSE(id.ok());
            EXPECT_EQ(id.error().display_chain(), c.error);
        }
        // The refusals come before a task is created, so three attempts per case leave the count
        // at zero.
        EXPECT_EQ(task_count(), 0u);
    }
}

TEST_F(ExportArchivesTest, FailedPlacementLeavesNothingBehind) {
    fill();
    fs::create_directories(saved / "busy");
    std::ofstream(saved / "busy" / "keep.txt") << "keep";
    for (auto target : {ExportTarget::Curseforge, ExportTarget::Modrinth, ExportTarget::Vexlar}) {
        // The folder gone was never created, yet the export starts: the task finds it missing, not
        // the call, so the id is good and wait_task gives the failure.
        auto id = run(export_instance(app->instance_export_manager(app), kInstance, target, saved / "gone" / "pack.zip",
                                      AddonBundling::Reference, everything_but_saves(), "1"));
        ASSERT_TRUE(id.ok());
        auto failure = wait_task(*id);
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find("no longer exists"), std::string::npos) << *failure;
        // A failed placement must also clear away what was written to the temporary folder.
        EXPECT_TRUE(files_below(root / "temp").empty());
        // A directory in the way is refused before any task.
        auto refused = run(export_instance(app->instance_export_manager(app), kInstance, target, saved / "busy",
                                           AddonBundling::Reference, everything_but_saves(), "1"));
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().display().find("is not a regular file"), std::string::npos);
    }
    // The export must not create the missing folder itself, nor touch what lies in the directory
    // it refused.
    EXPECT_FALSE(fs::exists(saved / "gone"));
    EXPECT_EQ(files_below(saved / "busy"), (std::vector<std::string>{"keep.txt"}));
}

}  // namespace
}  // namespace tarnel::exports::test

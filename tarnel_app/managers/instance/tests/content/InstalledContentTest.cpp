/*
 * Runs the operations on an instance's installed content, its shader loader advice, its mod
 * updates and its modpack changes against a real library on disk and in the database. A test
 * builds an instance and its content rows with ContentLibrary, runs an operation through lib.run,
 * then compares the error text, the rows and the files left behind. PlatformContent adds fake
 * platform servers, whose routed answers decide what an update search finds. Refusals are checked
 * together with what they must leave untouched.
 */
#include "tarnel_app/managers/instance/InstalledContent.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "tarnel_app/managers/instance/InstanceDetails.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/installer/ModUpdates.hpp"
#include "tarnel_app/managers/instance/ShaderLoader.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/modpack/tests/PlatformLibrary.hpp"
#include "tarnel_app/managers/modpack/tests/PackFixture.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"
#include "tarnel_app/managers/settings/RowText.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::instance_test {
namespace {

namespace mfc = db::mod_file_cache;
namespace mm = db::mod_metadata;

// A launch library with helpers that keep a content row and its file in step. The operations under
// test work on both, so a row that says disabled needs a file that carries the .disabled suffix.
struct ContentLibrary : LaunchLibrary {
    // The instance lives under instances/<name>, so the same text has to be passed to add_row as
    // the shortpath.
    InstanceId fabric(const std::string& name, bool locked = false) {
        return add_instance(name, false, [locked](domain::info::Instance& cfg) {
            cfg.game_configuration.version = domain::GameVersion{
                serde::kind<domain::GameVersionKind::Standard>,
                domain::StandardVersion{"1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.15.0"}}}};
            // An unlocked instance gets no modpack at all here. The true at the end of the pack
            // info is the lock itself; the modpack change test passes false in the same place.
            if (locked)
                cfg.modpack = domain::ModpackInfo{
                    domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}}, true};
        });
    }

    // A row for `filename` (and its file on disk); its id.
    std::string add_row(InstanceId id, const std::string& shortpath, const std::string& filename, bool enabled,
                        std::optional<std::string> modid, const std::string& addon_type = "mods") {
        // Built from the instance id and the filename, so that tests can rebuild it: a.jar in
        // instance 3 gives meta-3-a.jar. The instance id keeps equal filenames in two instances
        // apart.
        const std::string meta_id = "meta-" + std::to_string(id.value) + "-" + filename;
        // The mod id is set only when one is given; without it the column is left out of the
        // insert, which is how a file with no known mod id is recorded.
        std::vector<mm::SetParam> extra;
        if (modid) extra.push_back(mm::modid.set(*modid));
        // The loader list holds one known and one unknown name. The listing test expects Fabric
        // alone to come back, so an unknown name is dropped and does not fail the row.
        EXPECT_TRUE(run(client().mod_metadata().create(meta_id, 1, {1}, {2}, "fabric,bogus", std::move(extra)).exec()).ok());
        auto row = run(client()
                           .mod_file_cache()
                           .create(db::instance::id.equals(id.value), filename, 10, enabled, mm::id.equals(meta_id),
                                   {mfc::addon_type.set(addon_type)})
                           .exec());
        EXPECT_TRUE(row.ok()) << (row.ok() ? "" : row.error().display_chain());
        // The folder follows the addon type: "mods" gives the mods folder and "worlds" gives
        // saves. A type the domain cannot read falls back to Mods, so "unknown-type" also lands in
        // the mods folder.
        const auto folder = domain::get_folder_path(
            domain::addon_type_from_db_string(addon_type).value_or(domain::AddonType::Mods),
            rt_path::InstancePath(root / "instances" / shortpath));
        // The suffix goes on the file and not into the row: c.jar added as disabled is written as
        // c.jar.disabled, while its row still says c.jar. The file's content is its plain name.
        put(folder / (filename + (enabled ? "" : ".disabled")), filename);
        return row.ok() ? row->id : "";
    }

    // Reads through the list operation and not from the table, so a check on the result covers the
    // listing as well. A failed listing is recorded as a test failure and yields an empty vector.
    std::vector<instance::Mod> mods(InstanceId id) {
        auto listed = run(instance::list_mods(manager(), id));
        // The streamed text is evaluated only when the expectation fails, so error() is not called
        // on a successful result.
        EXPECT_TRUE(listed.ok()) << listed.error().display_chain();
        return listed.ok() ? *listed : std::vector<instance::Mod>{};
    }
};

// Takes one file through disabling, enabling and deletion. The steps build on each other's state,
// so their order matters.
TEST(InstalledContentTest, EnableDisableAndDeleteRenameAndRemoveTheFile) {
    ContentLibrary lib;
    const auto id = lib.fabric("one");
    const fs::path mods = lib.root / "instances/one/instance/mods";
    const auto row = lib.add_row(id, "one", "a.jar", true, "a");
    // Discards the events of the set-up, so that the count at the end covers the operations below
    // and nothing else.
    lib.drain_events();

    ASSERT_TRUE(lib.run(instance::enable_mod(lib.manager(), id, row, false)).ok());
    EXPECT_FALSE(fs::exists(mods / "a.jar"));
    EXPECT_TRUE(fs::exists(mods / "a.jar.disabled"));
    EXPECT_FALSE(lib.mods(id).at(0).enabled);
    // The listed name stays a.jar while the file on disk is a.jar.disabled; callers learn the
    // state from the enabled flag and not from the name.
    EXPECT_EQ(lib.mods(id).at(0).filename, "a.jar");
    // Asking for the state the mod already has is an error and not a silent success.
    EXPECT_EQ(lib.run(instance::enable_mod(lib.manager(), id, row, false)).error().display(), "mod is already disabled");

    ASSERT_TRUE(lib.run(instance::enable_mod(lib.manager(), id, row, true)).ok());
    EXPECT_TRUE(fs::exists(mods / "a.jar"));
    // A second copy under the disabled name does not make an enabled mod count as disabled. It is
    // removed again afterwards, so that the deletion below meets a single file.
    put(mods / "a.jar.disabled", "both names");
    EXPECT_EQ(lib.run(instance::enable_mod(lib.manager(), id, row, true)).error().display(), "mod is already enabled");
    fs::remove(mods / "a.jar.disabled");

    ASSERT_TRUE(lib.run(instance::delete_mod(lib.manager(), id, row)).ok());
    EXPECT_FALSE(fs::exists(mods / "a.jar"));
    EXPECT_TRUE(lib.mods(id).empty());
    const auto events = lib.drain_events();
    // One invalidation for each change that succeeded: the disabling, the enabling and the
    // deletion make 3. The two refused toggles and the listings in between add none.
    EXPECT_EQ(std::count(events.begin(), events.end(), "instance.getInstanceMods " + std::to_string(id.value)), 3);
}

// The mod id given here exists but belongs to another instance, so an operation that looked the
// row up by its id alone would change a file the caller did not name.
TEST(InstalledContentTest, ModIdsOfAnotherInstanceAreRefused) {
    ContentLibrary lib;
    const auto mine = lib.fabric("mine");
    const auto other = lib.fabric("other");
    const auto theirs = lib.add_row(other, "other", "theirs.jar", true, std::nullopt);

    // Both directions are tried because the file is enabled: with false the call asks for a real
    // change, with true for the state it already has. The second must still fail on the ownership
    // and not with "mod is already enabled".
    for (bool enabled : {false, true}) {
        auto r = lib.run(instance::enable_mod(lib.manager(), mine, theirs, enabled));
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find<instance::InvalidInstanceModIdError>(), nullptr);
    }
    auto removed = lib.run(instance::delete_mod(lib.manager(), mine, theirs));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().display(),
              "invalid mod id '" + theirs + "' given for instance '" + std::to_string(mine.value) + "'");
    // The owner keeps both halves, the file under its enabled name and the row.
    EXPECT_TRUE(fs::exists(lib.root / "instances/other/instance/mods/theirs.jar"));
    EXPECT_EQ(lib.mods(other).size(), 1u);
}

// Toggling, deletion and the direct check answer with the same text, so a caller cannot tell from
// it which operation was refused.
TEST(InstalledContentTest, LockedPackRefusesChanges) {
    ContentLibrary lib;
    const auto id = lib.fabric("locked", /*locked=*/true);
    const auto row = lib.add_row(id, "locked", "a.jar", true, std::nullopt);
    EXPECT_EQ(lib.run(instance::enable_mod(lib.manager(), id, row, false)).error().display(), "Modpack is locked");
    EXPECT_EQ(lib.run(instance::delete_mod(lib.manager(), id, row)).error().display(), "Modpack is locked");
    EXPECT_EQ(lib.run(instance::ensure_modpack_not_locked(lib.manager(), id)).error().display(), "Modpack is locked");
    // The plain name is still there, which rules out both a rename to a.jar.disabled and a removal
    // before the lock was noticed.
    EXPECT_TRUE(fs::exists(lib.root / "instances/locked/instance/mods/a.jar"));
}

// Four rows separate the flags: a.jar and b.jar share the mod id "same", c.jar has an id of its
// own, and d.zip has none and an addon type the domain does not know.
TEST(InstalledContentTest, ListingFlagsDuplicatesAndUpdates) {
    ContentLibrary lib;
    const auto id = lib.fabric("list");
    lib.add_row(id, "list", "a.jar", true, "same");
    lib.add_row(id, "list", "b.jar", true, "same");
    lib.add_row(id, "list", "c.jar", false, "other");
    lib.add_row(id, "list", "d.zip", true, std::nullopt, "unknown-type");
    // The metadata id that add_row gave a.jar. The cache row below hangs on it, so a.jar alone can
    // report an update; b.jar shares the mod id but not the metadata.
    const std::string upd = "meta-" + std::to_string(id.value) + "-a.jar";
    // update_paths is a list separated by semicolons, each item naming a game version, a loader
    // and a channel. The first two items fit a Fabric 1.20.1 instance; the third names Forge and
    // has no channel.
    ASSERT_TRUE(lib.run(lib.client()
                            .curse_forge_mod_cache()
                            .create({.metadata_id = upd, .murmur2 = 1, .project_id = 10, .file_id = 100,
                                     .name = "A", .version = "1.0", .urlslug = "a", .summary = "", .authors = "",
                                     .release_type = 2,
                                     .update_paths = "1.20.1,fabric,beta;1.20.1,fabric,stable;1.20.1,forge",
                                     .cached_at = {}})
                            .exec())
                    .ok());

    auto listed = lib.mods(id);
    ASSERT_EQ(listed.size(), 4u);
    // Indexed by filename, so that the checks do not depend on the order of the listing. Looking
    // up a name that is not there would insert a blank entry, hence the size check before it.
    std::map<std::string, instance::Mod> by_name;
    for (auto& m : listed) by_name[m.filename] = m;
    EXPECT_TRUE(by_name["a.jar"].is_duplicate);
    EXPECT_TRUE(by_name["b.jar"].is_duplicate);
    EXPECT_FALSE(by_name["c.jar"].is_duplicate);
    EXPECT_EQ(by_name["d.zip"].addon_type, domain::AddonType::Mods);
    EXPECT_TRUE(by_name["a.jar"].has_update);
    EXPECT_FALSE(by_name["b.jar"].has_update);
    ASSERT_TRUE(by_name["a.jar"].metadata);
    EXPECT_EQ(by_name["a.jar"].metadata->modloaders, std::vector<domain::ModLoaderType>{domain::ModLoaderType::Fabric});

    // Only the stable channel may update: the stable path still offers one; beta alone would not.
    const std::vector<std::pair<std::string, std::string>> pairs{{"1.20.1", "fabric"}};
    // Each entry is a channel and whether it may bring updates. Beta is on and Stable is off, so
    // the results below turn on the channel part of a path as well as on its version and loader.
    const std::vector<domain::ModChannelWithUsage> beta_only{{platforms::ModChannel::Beta, true},
                                                             {platforms::ModChannel::Stable, false}};
    EXPECT_TRUE(instance::update_paths_offer_update("1.20.1,fabric,beta", pairs, beta_only));
    // None of the three items is enough: stable is switched off, "Beta" with a capital does not
    // match the channel's lower-case name, and the last item names no channel.
    EXPECT_FALSE(instance::update_paths_offer_update("1.20.1,fabric,stable;1.20.1,fabric,Beta;1.20.1,fabric", pairs,
                                                     beta_only));
    // The channel fits, but forge is not among the version and loader pairs of the instance.
    EXPECT_FALSE(instance::update_paths_offer_update("1.20.1,forge,beta", pairs, beta_only));
}

TEST(InstalledContentTest, ShaderLoaderRecommendation) {
    using instance::ShaderLoaderKind;
    // Case is ignored but the whole id has to match: IRIS is Iris, while the longer iris-fabric
    // and the id with a leading space match nothing. OptiFabric counts as OptiFine.
    for (const auto& [id, kind] : std::vector<std::pair<std::string, std::optional<ShaderLoaderKind>>>{
             {"Iris", ShaderLoaderKind::Iris}, {"IRIS", ShaderLoaderKind::Iris}, {"OptiFabric", ShaderLoaderKind::OptiFine},
             {"oculus", ShaderLoaderKind::Oculus}, {"iris-fabric", std::nullopt}, {" iris", std::nullopt}})
        EXPECT_EQ(instance::match_shader_loader_modid(id), kind) << id;

    ContentLibrary lib;
    const auto fabric = lib.fabric("shaders");
    lib.add_row(fabric, "shaders", "iris.jar", false, "iris");  // disabled: does not count
    auto recommended = lib.run(instance::check_shader_requirements(lib.manager(), fabric));
    ASSERT_TRUE(recommended.ok()) << recommended.error().display_chain();
    // With no enabled shader loader the answer is drawn from the instance's own loader and game
    // version, here Fabric on 1.20.1. Comparing the serialized text also pins the field names and
    // their order.
    EXPECT_EQ(serde::to_string(*recommended),
              R"({"kind":"RecommendLoader","recommended":"Iris","modloader_type":"Fabric","mc_version":"1.20.1",)"
              R"("loader_modrinth_id":"YL57xq9U"})");
    // An enabled shader loader turns the advice into a plain statement that it is present. It is
    // written "Oculus" here, so the answer also depends on the match that ignores case.
    lib.add_row(fabric, "shaders", "oculus.jar", true, "Oculus");
    EXPECT_EQ(serde::to_string(*lib.run(instance::check_shader_requirements(lib.manager(), fabric))),
              R"({"kind":"LoaderPresent","loader":"Oculus"})");

    // An instance made without a mod loader is told to get one first; no shader loader is
    // recommended to it.
    const auto vanilla = lib.add_instance("plain");
    EXPECT_EQ(serde::to_string(*lib.run(instance::check_shader_requirements(lib.manager(), vanilla))),
              R"({"kind":"RequiresModloader"})");
}

// A recommendation names the loader as the UI reads it, whatever the domain's spelling.
TEST(InstalledContentTest, ARecommendationSpellsEveryLoaderKindAsTheUiReadsIt) {
    using domain::ModLoaderType;
    // One row for each loader: the spelling the UI reads and the one the domain type writes, both
    // as JSON strings with their quotes.
    const struct {
        ModLoaderType loader;
        std::string_view wire, domain;
    } cases[] = {
        {ModLoaderType::Neoforge, R"("Neoforge")", R"("neoforge")"},
        {ModLoaderType::Forge, R"("Forge")", R"("forge")"},
        {ModLoaderType::Fabric, R"("Fabric")", R"("fabric")"},
        {ModLoaderType::Quilt, R"("Quilt")", R"("quilt")"},
    };
    // Compares the number of rows with the number of enumerators, so a loader added to the enum
    // fails here until it has a row of its own.
    ASSERT_EQ(std::size(cases), boost::mp11::mp_size<boost::describe::describe_enumerators<ModLoaderType>>::value);
    for (const auto& c : cases) {
        // The API type converts from the domain enum and back without loss; what differs is the
        // text it is written as.
        const instance::ApiModLoaderType spelled = c.loader;
        EXPECT_EQ(serde::to_string(spelled), c.wire);
        auto back = serde::from_str<instance::ApiModLoaderType>(c.wire);
        ASSERT_TRUE(back.ok()) << c.wire;
        EXPECT_EQ(ModLoaderType(*back), c.loader);
        EXPECT_EQ(serde::to_string(c.loader), c.domain);
        // The spellings do not mix: the API type reads "Neoforge" and refuses "neoforge". A reader
        // that took both would hide a sender that uses the wrong type.
        EXPECT_FALSE(serde::from_str<instance::ApiModLoaderType>(c.domain).ok()) << c.domain;
    }
    // The refusal names the accepted spellings and the place where reading stopped. Column 51 is
    // the closing quote of "LiteLoader": the text up to the colon before it takes 39 characters,
    // and the quoted name 12 more.
    auto unknown = serde::from_str<instance::RecommendLoader>(
        R"({"recommended":"Iris","modloader_type":"LiteLoader","mc_version":"1.20.1","loader_modrinth_id":"x"})");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(),
              "unknown variant `LiteLoader`, expected one of `Neoforge`, `Forge`, `Fabric`, `Quilt` at line 1 column 51");
}

// Each case records a file, rearranges what is on disk, and deletes by row id. The deletion has to
// succeed and the row has to go in each of them, even where the disk no longer matches the row.
TEST(InstalledContentTest, DeletionRemovesFilesAndWorldFoldersAndForgetsMissingOnes) {
    ContentLibrary lib;
    const auto id = lib.fabric("one");
    const fs::path instance = lib.root / "instances/one/instance";
    struct Case {
        const char* name;
        const char* addon_type;
        // Gets the path of the enabled name, where add_row has just written a plain file; a case
        // that wants a folder there has to remove that file first.
        std::function<void(const fs::path& enabled)> arrange;
        std::vector<const char*> gone, kept;  // relative to the instance's game folder
    };
    // A missing file is no error. With both names present the enabled one goes and the .disabled
    // copy stays. A folder sitting where a mod file should be is left alone with its contents,
    // while a world, which is a folder by nature, is removed with all it holds.
    const std::vector<Case> cases = {
        {"neither name exists", "mods", [](const fs::path& p) { fs::remove(p); }, {}, {}},
        {"both names exist", "mods", [](const fs::path& p) { put(fs::path(p) += ".disabled", "d"); },
         {"mods/both names exist"}, {"mods/both names exist.disabled"}},
        {"a folder in place of a file", "mods",
         [](const fs::path& p) { fs::remove(p); fs::create_directories(p / "inner"); },
         {}, {"mods/a folder in place of a file/inner"}},
        {"World", "worlds",
         [](const fs::path& p) { fs::remove(p); put(p / "level.dat", "l"); put(p / "region/r.0.0.mca", "r"); },
         {"saves/World"}, {}},
    };
    for (const auto& c : cases) {
        // The case name doubles as the filename, which is why the expected paths repeat it. It
        // also gives each row its own metadata id within the one instance.
        const auto row = lib.add_row(id, "one", c.name, true, std::nullopt, c.addon_type);
        const fs::path folder = std::string(c.addon_type) == "worlds" ? instance / "saves" : instance / "mods";
        c.arrange(folder / c.name);
        auto deleted = lib.run(instance::delete_mod(lib.manager(), id, row));
        ASSERT_TRUE(deleted.ok()) << c.name << ": " << deleted.error().display_chain();
        for (const auto* g : c.gone) EXPECT_FALSE(fs::exists(instance / g)) << c.name;
        for (const auto* k : c.kept) EXPECT_TRUE(fs::exists(instance / k)) << c.name;
        // Looks for this row's id and not for an empty list, so a leftover from another case would
        // not be blamed on this one.
        for (const auto& m : lib.mods(id)) EXPECT_NE(m.id, row) << c.name;
    }
}

// The counterpart of a missing file: when the content is there but cannot be removed, the row has
// to stay, or the world would remain on disk with nothing in the list to delete it by.
TEST(InstalledContentTest, AWorldFolderThatCannotBeRemovedFailsTheDeletion) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ContentLibrary lib;
    const auto id = lib.fabric("one");
    const auto row = lib.add_row(id, "one", "World", true, std::nullopt, "worlds");
    const fs::path saves = lib.root / "instances/one/instance/saves";
    // add_row wrote World as a plain file; it has to make way before a folder of that name can be
    // created.
    fs::remove(saves / "World");
    put(saves / "World/level.dat", "l");
    // Removing an entry needs write permission on the folder that holds it. With read and execute
    // alone the deletion can look into World but cannot unlink level.dat.
    fs::permissions(saves / "World", fs::perms::owner_read | fs::perms::owner_exec);
    auto deleted = lib.run(instance::delete_mod(lib.manager(), id, row));
    // Given back before the checks, so that the folder can be removed again whatever they find.
    fs::permissions(saves / "World", fs::perms::owner_all);
    EXPECT_FALSE(deleted.ok());
    EXPECT_TRUE(fs::exists(saves / "World/level.dat"));
    ASSERT_EQ(lib.mods(id).size(), 1u);
}

// The fake platforms are the first base, so they are built before the library and destroyed after
// it; the library does not outlive the servers it talks to.
struct PlatformContent : FakePlatforms, ContentLibrary {
    // A Fabric instance with these update channels and an installed file
    // matched to CurseForge project 7 file 100, released as `type`.
    std::pair<InstanceId, std::string> matched(std::vector<domain::ModChannelWithUsage> channels,
                                               std::int32_t type = 1) {
        const auto id = add_instance("pack", false, [&](domain::info::Instance& cfg) {
            cfg.game_configuration.version = domain::GameVersion{
                serde::kind<domain::GameVersionKind::Standard>,
                domain::StandardVersion{"1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.15.0"}}}};
            // The channels are stored in the order given, and that order counts: the update search
            // prefers the channels that come first.
            cfg.mod_sources = domain::ModSources{channels, {}};
        });
        const auto row = add_row(id, "pack", "lib-100.jar", true, "lib");
        // The metadata id has to repeat the pattern used in add_row, as it is what ties the
        // CurseForge match to lib-100.jar. If the pattern changes there, it changes here too.
        auto cf = client().curse_forge_mod_cache().create(
            {.metadata_id = "meta-" + std::to_string(id.value) + "-lib-100.jar", .murmur2 = 1, .project_id = 7,
             .file_id = 100, .name = "Lib", .version = "1.0", .urlslug = "lib", .summary = "", .authors = "",
             .release_type = type, .update_paths = "", .cached_at = std::chrono::system_clock::now()});
        EXPECT_TRUE(run(cf.exec()).ok());
        return {id, row};
    }
    // Makes a listed file of project 7 whose date is set apart from its id. Days are steps of 24
    // hours from a fixed start, so day 3 is newer than day 2 and no case depends on the clock.
    static cf::File dated(std::int32_t id, cf::FileReleaseType type, int day) {
        cf::File f = cf_file(7, id, "lib-" + std::to_string(id) + ".jar", "x", std::nullopt);
        f.release_type = type;
        f.file_date = std::chrono::system_clock::time_point(std::chrono::hours(24 * (19000 + day)));
        f.game_versions = {"1.20.1"};
        return f;
    }
};

domain::ModChannelWithUsage channel(domain::ModChannel c, bool updates) { return {c, updates}; }

// Each case sets an instance's channels against the list CurseForge returns. The installed file is
// number 100 of day 2 throughout, so a candidate has to be of day 3 or later to count as newer.
TEST(InstalledContentTest, UpdatesAreNewerFilesOfTheFirstChannelThatAllowsThem) {
    using RT = cf::FileReleaseType;
    using MC = domain::ModChannel;
    const std::vector<domain::ModChannelWithUsage> all = {channel(MC::Stable, true), channel(MC::Beta, true),
                                                          channel(MC::Alpha, true)};
    const std::vector<domain::ModChannelWithUsage> stable_only = {channel(MC::Stable, true), channel(MC::Beta, false),
                                                                  channel(MC::Alpha, false)};
    struct Case {
        const char* name;
        std::vector<domain::ModChannelWithUsage> channels;
        std::int32_t installed_type;  // CurseForge release type of the installed file (day 2)
        std::vector<cf::File> listed;
        // The id of the file to be offered. Without a value the search has to come back empty and
        // the update itself has to be refused.
        std::optional<std::int32_t> expected;
    };
    // In the first case file 101 of day 3 beats the installed day 2. With alpha placed first, the
    // alpha file 102 of day 4 is chosen over the stable 101 of day 3. With all channels switched
    // off even a newer stable file is not offered.
    const std::vector<Case> cases = {
        {"a newer release", all, 1, {PlatformContent::dated(101, RT::Stable, 3), PlatformContent::dated(100, RT::Stable, 2)}, 101},
        {"the installed file is the newest", all, 1,
         {PlatformContent::dated(100, RT::Stable, 2), PlatformContent::dated(99, RT::Stable, 1)}, std::nullopt},
        // A stable-only instance on a beta: the older release is no update.
        {"only an older release", stable_only, 2,
         {PlatformContent::dated(100, RT::Beta, 2), PlatformContent::dated(99, RT::Stable, 1)}, std::nullopt},
        {"a newer beta on the stable channel", stable_only, 1,
         {PlatformContent::dated(101, RT::Beta, 3), PlatformContent::dated(100, RT::Stable, 2)}, std::nullopt},
        {"alpha first takes any newer file", {channel(MC::Alpha, true), channel(MC::Stable, true), channel(MC::Beta, true)}, 1,
         {PlatformContent::dated(102, RT::Alpha, 4), PlatformContent::dated(101, RT::Stable, 3)}, 102},
        {"no channel allows updates", {channel(MC::Stable, false), channel(MC::Beta, false), channel(MC::Alpha, false)}, 1,
         {PlatformContent::dated(101, RT::Stable, 3)}, std::nullopt},
        // The installed file is not listed: its own date comes from the platform.
        {"unlisted installed file, older candidate", all, 1, {PlatformContent::dated(99, RT::Stable, 1)}, std::nullopt},
        {"unlisted installed file, newer candidate", all, 1, {PlatformContent::dated(101, RT::Stable, 3)}, 101},
    };
    for (const auto& c : cases) {
        // A fresh library and fresh servers for each case, so that neither routes nor recorded
        // requests carry over into the next.
        PlatformContent lib;
        const auto [id, row] = lib.matched(c.channels, c.installed_type);
        lib.curseforge.route("GET", "/v1/mods/7/files", FakeResponse::json(FakePlatforms::cf_json(c.listed)));
        // Answers for the installed file by itself, which the cases that leave it out of the list
        // depend on: day 2 from here makes file 99 of day 1 older and file 101 of day 3 newer.
        lib.curseforge.route("GET", "/v1/mods/7/files/100",
                             FakeResponse::json(FakePlatforms::cf_json(PlatformContent::dated(100, RT::Stable, 2))));
        auto found = lib.run(installer::find_mod_update(lib.manager(), id, row));
        ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().display_chain();
        if (!c.expected) {
            EXPECT_FALSE(found->has_value()) << c.name;
            // The update has to agree with the search: where the search finds nothing, it ends in
            // an error and not in a success that changed nothing.
            auto refused = lib.run(installer::update_mod(lib.manager(), id, row));
            ASSERT_FALSE(refused.ok()) << c.name;
            EXPECT_EQ(refused.error().display(), "unable to find newer mod version in availible update channels");
        } else {
            ASSERT_TRUE(found->has_value()) << c.name;
            // The first star opens the result and the second the optional. std::get throws if the
            // file found came from a platform other than CurseForge.
            EXPECT_EQ(std::get<cf::File>(**found).id, *c.expected) << c.name;
        }
        const auto asked = lib.curseforge.requests_to("/v1/mods/7/files");
        ASSERT_FALSE(asked.empty()) << c.name;
        // The query carries the instance's game version and mod loader, so the list is already
        // narrowed on the server. The first request is the one checked because a case without an
        // update searches twice.
        EXPECT_EQ(asked[0].target, "/v1/mods/7/files?gameVersion=1.20.1&modLoaderType=4") << c.name;
    }
}

// The row is a real one with a CurseForge match, but it is asked for through an instance that does
// not own it.
TEST(InstalledContentTest, UpdateRefusesAFileOfAnotherInstance) {
    PlatformContent lib;
    const auto [id, row] = lib.matched({channel(domain::ModChannel::Stable, true)});
    const auto other = lib.fabric("other");
    auto refused = lib.run(installer::update_mod(lib.manager(), other, row));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find<instance::InvalidInstanceModIdError>(), nullptr);
    // No request at all went out, so the ownership is settled before the platform is asked.
    EXPECT_TRUE(lib.curseforge.requests().empty());
    (void)id;
}

// Puts the instance into each busy state and asks for both a change and a reinstallation of its
// pack. Both have to be refused before anything is written to its folder.
TEST(InstalledContentTest, ModpackChangeRefusesAnInstanceThatIsNotInactiveBeforeMarkingIt) {
    ContentLibrary lib;
    const auto pack = domain::ModpackInfo{
        domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{1, 2}}, false};
    const auto id = lib.add_instance("packed", false, [&](domain::info::Instance& cfg) { cfg.modpack = pack; });
    // The path that must not appear: if it existed after a refusal, the change would have begun
    // before the launch state was looked at.
    const fs::path setup = lib.root / "instances/packed/.setup";
    const domain::Modpack target{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}};
    // The preparation a queued or preparing state stands for, still under way.
    vtask::VisualTask launch(domain::Translation::instance_task_launch("packed"));
    // The queued and preparing states below carry this id, so the task is kept open for the whole
    // loop and completed after it.
    const auto launch_id = lib.run(vtask::spawn_task(lib.app->visual_task_manager(lib.app), launch));
    struct Case {
        domain::LaunchState state;
        std::string text;
    };
    // Queued and preparing share one text, while running and deleting each have their own.
    const std::vector<Case> cases = {
        {domain::LaunchState::queued(launch_id), "cannot prepare an instance that is already being prepared"},
        {domain::LaunchState::preparing(launch_id), "cannot prepare an instance that is already being prepared"},
        {domain::LaunchState{serde::kind<domain::LaunchStateKind::Running>, domain::LaunchRunning{}},
         "cannot prepare an instance that is already running"},
        {domain::LaunchState::deleting(), "cannot prepare an instance that is being deleted"},
    };
    for (const auto& c : cases) {
        // The state is placed directly; no game is started and no deletion begun. Each round
        // replaces the state of the round before, so one instance serves all the cases.
        ASSERT_TRUE(lib.run(instance::set_launch_state(lib.manager(), id, c.state)).ok());
        auto changed = lib.run(instance::change_modpack(lib.manager(), id, target));
        ASSERT_FALSE(changed.ok());
        EXPECT_EQ(changed.error().display(), c.text);
        EXPECT_FALSE(fs::exists(setup)) << c.text;
        // Reinstalling answers with one text for all these states, unlike the change above.
        auto reinstalled = lib.run(instance::reinstall_modpack(lib.manager(), id));
        ASSERT_FALSE(reinstalled.ok());
        EXPECT_EQ(reinstalled.error().display(),
                  "Cannot reinstall while the instance is launching, queued, running, or being deleted");
        EXPECT_FALSE(fs::exists(setup));
    }
    std::move(launch).complete();
    // Independent of the launch states: the pack installed here, CurseForge project 1 with file 2,
    // is written as a flat object with the platform's name beside the two ids.
    EXPECT_EQ(serde::to_string(instance::pack_version_file_of(pack.modpack)),
              R"({"platform":"Curseforge","project_id":1,"file_id":2})");
}

// Checks that the details do not hold the lock on the instance list across a network request. If
// they did, a slow server would block everyone who wants to change the list.
TEST(InstalledContentTest, DetailsReleaseTheInstanceListBeforeAskingForTheManifest) {
    FakePlatforms platforms;
    ContentLibrary lib;
    const auto id = lib.fabric("slow");
    // The delay of 3000 milliseconds is the window in which the writer below has to get its lock.
    // The manifest itself lists no versions; the test needs its lateness and not its content.
    platforms.meta.route("GET", "/meta/minecraft/v2/manifest.json",
                         FakeResponse{200, {{"content-type", "application/json"}}, R"({"latest":{"release":"1","snapshot":"1"},"versions":[]})",
                                      std::chrono::milliseconds(3000)});
    // Atomic because it is set by the spawned coroutine and read from the test's own thread as
    // well.
    std::atomic<bool> done{false};
    // The captures live in the lambda object and not in the coroutine's frame, so `details` has to
    // stay in scope until the coroutine has ended.
    auto details = [&]() -> rt::Task<void> {
        auto d = co_await instance::instance_details(lib.manager(), id);
        EXPECT_TRUE(d.ok());
        done = true;
    };
    rt::spawn(lib.runtime.executor(), details());
    // Once the request has arrived, the details have finished with the list and are waiting for
    // the answer. Starting the writer earlier could let it in before the details had looked at the
    // list, and the test would prove nothing.
    ASSERT_TRUE(platforms.meta.wait_for_requests(1, std::chrono::seconds(20)));
    // A writer of the list gets in while the manifest is on its way.
    auto writing = [&]() -> rt::Task<bool> {
        // The flag is read while the write lock is held. False means the writer got in before the
        // details ended; had they kept their lock until the manifest came, the writer would have
        // waited and could have read true.
        auto guard = co_await lib.manager()->instances.write();
        co_return done.load();
    };
    EXPECT_FALSE(lib.run(writing()));
    // The coroutine still uses `lib` and `done`, so the test waits for it before they go out of
    // scope. Ten seconds leaves ample room over the delay of three.
    testkit::eventually([&] { return done.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(50));
    EXPECT_TRUE(done);
}

// The settings' channel list reads the same for an instance that follows the
// settings as for the settings the UI is shown, a list that cannot be read as
// the default one.
TEST(InstalledContentTest, TheSettingsChannelListReadsAsTheSettingsReadIt) {
    // The instance sets no channels of its own, so its list comes from the settings row.
    ContentLibrary lib;
    const auto id = lib.fabric("follows");
    using MC = domain::ModChannel;
    const std::vector<domain::ModChannelWithUsage> defaults{{MC::Stable, true}, {MC::Beta, true}, {MC::Alpha, true}};
    struct Case {
        std::string text;
        std::vector<domain::ModChannelWithUsage> channels;
    };
    // A list that can be read keeps its order, and the channels it leaves out follow as switched
    // off: "beta:true" gives beta on, then stable and alpha off. An empty item, a trailing comma
    // or a space after a comma spoils the whole text, and the parts that could be read are not
    // kept.
    const std::vector<Case> cases = {
        {"beta:true", {{MC::Beta, true}, {MC::Stable, false}, {MC::Alpha, false}}},
        {"alpha:false,stable:true,beta:true", {{MC::Alpha, false}, {MC::Stable, true}, {MC::Beta, true}}},
        {"beta:true,,stable:false", defaults},
        {"stable:true,", defaults},
        {"", defaults},
        {"stable:true, beta:true", defaults},
    };
    namespace row = db::app_configuration;
    for (const auto& c : cases) {
        // Written straight to the settings row, past the settings manager, so that malformed texts
        // reach both readers.
        auto write = lib.client().app_configuration().update(row::id.equals(0), {row::mod_channels.set(c.text)});
        ASSERT_TRUE(lib.run(write.exec()).ok()) << c.text;
        auto sources = lib.run(installer::get_instance_mod_sources(lib.manager(), id));
        auto stored = lib.run(settings::get_settings(lib.app->settings_manager(lib.app)));
        ASSERT_TRUE(stored.ok()) << c.text;
        auto shown = settings::settings_from_row(std::move(stored).value());
        ASSERT_TRUE(sources.ok() && shown.ok()) << c.text;
        EXPECT_EQ(sources->channels, c.channels) << c.text;
        EXPECT_EQ(shown->mod_sources.channels, c.channels) << c.text;
    }
}

// Two texts for an entry whose configuration did not load, kept apart per operation.
TEST(InstalledContentTest, AnInvalidEntryAndAnUnknownIdAreRefusedWithEachOperationsText) {
    // Runs each operation against an entry that exists but is invalid, and again with an id that
    // has no entry at all.
    ContentLibrary lib;
    const auto id = lib.fabric("bad");
    // Makes the entry invalid in memory alone; its row and its files stay as they were. The write
    // lock is a temporary that ends with this statement, so the operations below can take the lock
    // themselves.
    lib.registry()->at(id).type_ =
        instance::InvalidConfiguration{serde::kind<instance::InvalidConfigurationKind::JsonMissing>};
    const std::string invalid_data = "attempted to get data of an invalid instance";
    const std::string not_valid = "instance " + std::to_string(id.value) + " is not valid";
    // Reduces a task of any result type to a text. An unexpected success becomes "ok", which
    // matches none of the expected texts and so fails the comparison.
    const auto text = [&](auto task) {
        auto r = lib.run(std::move(task));
        return r.ok() ? std::string("ok") : r.error().display();
    };
    const domain::Modpack pack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}};
    // The calls take the id as a parameter, so that each can run for both the invalid entry and
    // the unknown id. No mod "m" was ever added, so an operation that looked for the mod before
    // the instance would answer with a different text.
    const std::vector<std::tuple<const char*, std::function<std::string(InstanceId)>, std::string>> cases = {
        {"details", [&](InstanceId i) { return text(instance::instance_details(lib.manager(), i)); }, invalid_data},
        {"listing", [&](InstanceId i) { return text(instance::list_mods(lib.manager(), i)); }, not_valid},
        {"toggling", [&](InstanceId i) { return text(instance::enable_mod(lib.manager(), i, "m", false)); }, invalid_data},
        {"deletion", [&](InstanceId i) { return text(instance::delete_mod(lib.manager(), i, "m")); }, invalid_data},
        {"sources", [&](InstanceId i) { return text(installer::get_instance_mod_sources(lib.manager(), i)); }, invalid_data},
        {"shaders", [&](InstanceId i) { return text(instance::check_shader_requirements(lib.manager(), i)); }, not_valid},
        {"fabric", [&](InstanceId i) { return text(instance::install_fabric_loader_default(lib.manager(), i)); }, not_valid},
        {"change", [&](InstanceId i) { return text(instance::change_modpack(lib.manager(), i, pack)); }, invalid_data},
        {"reinstall", [&](InstanceId i) { return text(instance::reinstall_modpack(lib.manager(), i)); }, invalid_data},
        {"update", [&](InstanceId i) { return text(installer::update_mod(lib.manager(), i, "m")); }, invalid_data},
        {"latest", [&](InstanceId i) { return text(installer::install_latest_modrinth_mod(lib.manager(), i, "p")); },
         invalid_data},
    };
    for (const auto& [name, call, expected] : cases) {
        EXPECT_EQ(call(id), expected) << name;
        // The library holds a single instance, so 999 has no entry. Unlike for the invalid entry,
        // the text is the same for all the operations.
        EXPECT_EQ(call(InstanceId{999}), "attempted to use invalid InstanceId 999") << name;
    }
    // Neither the change nor the reinstallation of the pack, both among the calls above, may have
    // started its set-up in the folder.
    EXPECT_FALSE(fs::exists(lib.root / "instances/bad/.setup"));
}

}  // namespace
}  // namespace tarnel::instance_test

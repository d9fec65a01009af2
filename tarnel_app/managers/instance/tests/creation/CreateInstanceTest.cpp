/*
 * Runs instance creation end to end against a Library fixture and compares what it leaves on disk,
 * in the registry and in the event queue. A test builds a NewInstance with spec_for, picks an
 * initializer that fills the staged folder, and drives the coroutine through Library::run. Success
 * means a folder under instances, a registry entry and an empty temp; failure must leave no new
 * folder or entry. Draining empties the event queue, so tests that check events drain it after
 * their setup and before the creation under test.
 */
#include "tarnel_app/managers/instance/creation/CreateInstance.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/instance/tests/RegistryFixture.hpp"
#include "tarnel_app/managers/modpack/tests/PackFixture.hpp"

namespace tarnel::instance_test {
namespace {

using instance::InstanceVersionSource;
using instance::InstanceVersionSourceKind;

// Needs the library because the group comes from its manager. Optional fields such as icon and
// seconds_played stay at their defaults unless the test sets them on the returned spec.
instance::NewInstance spec_for(Library& lib, std::string name, InstanceVersionSource version) {
    instance::NewInstance spec;
    spec.group = lib.run(instance::get_default_group(lib.manager())).value();
    spec.name = std::move(name);
    spec.version = std::move(version);
    spec.notes = "notes";
    return spec;
}

InstanceVersionSource vanilla() {
    return InstanceVersionSource{serde::kind<InstanceVersionSourceKind::Version>,
                                 domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>,
                                                     domain::StandardVersion{"1.20.1", {}}}};
}

// The ids "p" and "v" reappear as project_id and version_id in the JSON written under .setup, and
// the trailing false is read back as modpack->locked.
InstanceVersionSource modrinth_pack() {
    return InstanceVersionSource{
        serde::kind<InstanceVersionSourceKind::Modpack>,
        domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}},
                            false}};
}

// The temp folder itself has to exist: fs::is_empty without an error code throws on a missing
// path, so this checks that staging was cleared, not that temp was removed.
bool temp_is_empty(Library& lib) { return fs::is_empty(lib.root / "temp"); }

TEST(CreateInstanceTest, StagesMovesAndRegisters) {
    Library lib;
    // The colon makes the two names diverge: the folder gets an altered name while the config
    // keeps the text as given.
    auto spec = spec_for(lib, "My: Pack", modrinth_pack());
    spec.icon = instance::StagedIcon{"icon.png", {1, 2, 3}};
    spec.seconds_played = 42;
    lib.drain_events();

    // With a pack source, this initializer leaves the game folder empty and only records the
    // chosen pack in .setup, so creation succeeds without any pack content in place.
    auto id = lib.run(instance::create_instance_ext(lib.manager(), spec, instance::ui_initializer()));
    ASSERT_TRUE(id.ok()) << id.error().display_chain();

    const auto& entry = lib.registry()->at(*id);
    const fs::path dir = lib.root / "instances" / entry.shortpath.str();
    EXPECT_NE(entry.shortpath.str(), "My: Pack");  // sanitised folder name
    EXPECT_EQ(entry.data()->config.name, "My: Pack");
    EXPECT_EQ(entry.data()->icon_revision, std::optional<std::uint32_t>(1));
    EXPECT_TRUE(fs::is_directory(dir / "instance"));
    EXPECT_TRUE(fs::is_empty(dir / "instance"));
    EXPECT_EQ(get(dir / "icon.png"), std::string("\x01\x02\x03"));
    EXPECT_EQ(get(dir / ".setup/change-pack-version.json"),
              R"({"platform":"Modrinth","project_id":"p","version_id":"v"})");
    // Parsed again from disk, so these checks cover what was persisted and not just the registry's
    // copy. A pack source fills modpack and leaves the game version unset.
    auto config = instance::schema::parse_instance_config(get(dir / "instance.json"));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->seconds_played, 42u);
    EXPECT_FALSE(config->last_played);
    EXPECT_FALSE(config->game_configuration.version);
    ASSERT_TRUE(config->modpack);
    EXPECT_FALSE(config->modpack->locked);
    EXPECT_TRUE(temp_is_empty(lib));
    EXPECT_FALSE(fs::exists(dir / domain::kPendingRowMarkerName));  // recorded: the marker has served
    // Vector equality fixes both the order and the number of events: one for groups, then one for
    // instances.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getGroups", "instance.getAllInstances"}));

    // The same name again: the next free folder.
    auto spec2 = spec_for(lib, "My: Pack", vanilla());
    auto second = lib.run(instance::create_instance_ext(lib.manager(), spec2, instance::ui_initializer()));
    ASSERT_TRUE(second.ok());
    const auto& entry2 = lib.registry()->at(*second);
    // The suffix goes on the altered folder name, not the display name: if the first folder is X,
    // the second is X1.
    EXPECT_EQ(entry2.shortpath.str(), entry.shortpath.str() + "1");
    const fs::path dir2 = lib.root / "instances" / entry2.shortpath.str();
    EXPECT_TRUE(fs::is_empty(dir2 / ".setup"));  // no pack version for a plain version
    EXPECT_FALSE(entry2.data()->icon_revision);
    // The database row and the registry entry must agree on the folder, since both refer to the
    // same instance.
    EXPECT_EQ(lib.row(second->value).shortpath, entry2.shortpath.str());
}

TEST(CreateInstanceTest, FailingInitializerLeavesNothingBehind) {
    Library lib;
    lib.drain_events();
    // Writes a file before failing, so the cleanup has a partly filled staging folder to remove
    // and not just an empty one.
    auto failing = [](fs::path staged) -> rt::Task<Result<void>> {
        put(staged / "instance" / "half.txt", "written");
        co_return Error::msg("initializer broke");
    };
    auto id = lib.run(instance::create_instance_ext(lib.manager(), spec_for(lib, "Broken", vanilla()), failing));
    ASSERT_FALSE(id.ok());
    // The initializer's own message must come through as the displayed error, without being
    // replaced by a more general one.
    EXPECT_EQ(id.error().display(), "initializer broke");
    EXPECT_TRUE(fs::is_empty(lib.root / "instances"));
    EXPECT_TRUE(temp_is_empty(lib));
    EXPECT_TRUE(lib.registry()->empty());
    EXPECT_TRUE(lib.drain_events().empty());
}

// The folder is in place when the row is written: a row that cannot be
// written takes it away again, for a new instance and for a duplicate.
TEST(CreateInstanceTest, ACreationWhoseRowCannotBeWrittenLeavesNoFolder) {
    // The original must be created before the trigger exists, since its own row would be refused
    // too and there would be nothing to duplicate.
    Library lib;
    auto original = lib.run(instance::create_instance_ext(lib.manager(), spec_for(lib, "Original", vanilla()),
                                                          instance::ui_initializer()));
    ASSERT_TRUE(original.ok()) << original.error().display_chain();
    // ABORT makes any insert into Instance fail with the text 'refused'. Finding that text in the
    // error chain below shows that the creation got as far as writing the row and did not fail
    // earlier for another reason.
    auto refuse = lib.client()._raw_execute(
        "CREATE TRIGGER refuse_rows BEFORE INSERT ON \"Instance\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(lib.run(std::move(refuse)).ok());
    lib.drain_events();

    // Wraps both ways of making an instance behind one signature, so they go through identical
    // checks. The lambdas capture by reference and run while the library and the original are
    // still in scope.
    struct Case {
        const char* name;
        std::function<Result<instance::InstanceId>()> create;
    } cases[] = {
        {"creation",
         [&] {
             return lib.run(instance::create_instance_ext(lib.manager(), spec_for(lib, "Refused", vanilla()),
                                                          instance::ui_initializer()));
         }},
        {"duplication", [&] { return lib.run(instance::duplicate_instance(lib.manager(), *original, "Copy")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto created = c.create();
        ASSERT_FALSE(created.ok());
        EXPECT_NE(created.error().display_chain().find("refused"), std::string::npos) << created.error().display_chain();
        std::vector<std::string> folders;
        for (const auto& e : fs::directory_iterator(lib.root / "instances")) folders.push_back(e.path().filename());
        // Comparing the whole list shows two things: neither "Refused" nor "Copy" remains, and the
        // rollback did not touch the original's folder.
        EXPECT_EQ(folders, std::vector<std::string>{"Original"});
        EXPECT_TRUE(temp_is_empty(lib));
        EXPECT_EQ(lib.registry()->size(), 1u);
        EXPECT_TRUE(lib.drain_events().empty());
    }
}

TEST(CreateInstanceTest, ImportInitializers) {
    Library lib;
    const fs::path archive = lib.root / "source.zip";
    // These bytes are no real zip, so creation must store the archive without reading it. The same
    // file serves three imports and must survive each one, which rules out moving it.
    put(archive, "archive bytes");
    for (const auto& [kind, name] : std::vector<std::pair<instance::PackArchiveKind, const char*>>{
             {instance::PackArchiveKind::Curseforge, "curseforge"},
             {instance::PackArchiveKind::Modrinth, "modrinth"},
             {instance::PackArchiveKind::Vxlpack, "vxlpack"}}) {
        // The name serves as both instance folder and stored file name: "modrinth" ends up at
        // instances/modrinth/.setup/modrinth.
        auto id = lib.run(instance::create_instance_ext(lib.manager(), spec_for(lib, name, vanilla()),
                                                        instance::pack_archive_initializer(kind, archive)));
        ASSERT_TRUE(id.ok()) << id.error().display_chain();
        EXPECT_EQ(get(lib.root / "instances" / name / ".setup" / name), "archive bytes");
    }

    // A legacy instance: its launcher files, natives and background stay behind.
    const fs::path legacy = lib.root / "legacy";
    put(legacy / "config.json", "launcher");
    put(legacy / "manifest.json", "launcher");
    put(legacy / "installing.lock", "");
    put(legacy / "bg.png", "image");
    put(legacy / "natives" / "lib.so", "native");
    // Shares its name with the launcher file at the root but must be copied: the exclusion depends
    // on the location, not on the file name alone.
    put(legacy / "mods" / "config.json", "a mod's config");
    put(legacy / "mods" / "a.jar", "jar");
    // The link points to an existing file, so its absence from the copy shows that links are
    // skipped as such, not because the target is missing.
    fs::create_symlink(lib.root / "source.zip", legacy / "mods" / "link.jar");
    auto id = lib.run(instance::create_instance_ext(lib.manager(), spec_for(lib, "legacy", vanilla()),
                                                    instance::legacy_instance_initializer(legacy, "bg.png")));
    ASSERT_TRUE(id.ok()) << id.error().display_chain();
    const fs::path game = lib.root / "instances" / "legacy" / "instance";
    EXPECT_TRUE(fs::is_directory(lib.root / "instances" / "legacy" / ".setup" / "modpack-complete"));
    EXPECT_EQ(get(game / "mods" / "a.jar"), "jar");
    EXPECT_EQ(get(game / "mods" / "config.json"), "a mod's config");
    // symlink_status looks at the link itself, so a copied link would be noticed even if its
    // target were gone.
    for (const char* left : {"config.json", "manifest.json", "installing.lock", "bg.png", "natives", "mods/link.jar"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(game / left))) << left;

    // A CurseForge app instance.
    const fs::path app = lib.root / "cfapp";
    put(app / "minecraftinstance.json", "");
    put(app / "modelist.html", "");
    put(app / "profileImage.png", "");
    // Nested player data has to arrive at the same relative path, while the app's own files at the
    // root are left out.
    put(app / "saves" / "w" / "level.dat", "world");
    id = lib.run(instance::create_instance_ext(lib.manager(), spec_for(lib, "cfapp", vanilla()),
                                               instance::curseforge_app_initializer(app)));
    ASSERT_TRUE(id.ok());
    const fs::path game2 = lib.root / "instances" / "cfapp" / "instance";
    EXPECT_EQ(get(game2 / "saves" / "w" / "level.dat"), "world");
    for (const char* left : {"minecraftinstance.json", "modelist.html", "profileImage.png"})
        EXPECT_FALSE(fs::exists(game2 / left)) << left;

    // A missing archive fails the creation and leaves nothing.
    const auto before = lib.registry()->size();
    auto missing = lib.run(instance::create_instance_ext(
        lib.manager(), spec_for(lib, "missing", vanilla()),
        instance::pack_archive_initializer(instance::PackArchiveKind::Modrinth, lib.root / "absent.mrpack")));
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "missing"));
    EXPECT_EQ(lib.registry()->size(), before);
    EXPECT_TRUE(temp_is_empty(lib));
}

}  // namespace
}  // namespace tarnel::instance_test

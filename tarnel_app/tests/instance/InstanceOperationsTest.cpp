/*
 * Tests the operations of the instance manager on real folders, database rows and the in-memory
 * registry. A test typically makes folders, lets a scan register them, runs one operation to its
 * end with lib.run and then compares registry, row, disk and invalidation events, which have to
 * agree. Game preparation and modpack lookups go through function members of the manager, which
 * the tests replace with lambdas. Events pile up until drain_events takes them, so a test drains
 * before an operation whose exact events it compares.
 */
#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "platform/Trash.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/ModpackInfo.hpp"
#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_app/tests/instance/RegistryFixture.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::instance_test {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, so the caller's comparison fails instead of this throwing.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Registers a folder through the start-up scan and yields its id.
InstanceId scanned(Library& lib, const std::string& shortpath) {
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // that returns void. The scan covers the whole library, so other folders made so far are
    // registered as well.
    EXPECT_TRUE(lib.run(scan_instances(lib.manager())).ok());
    for (const auto& [id, entry] : lib.manager()->instances)
        if (entry.shortpath == shortpath) return id;
    // Records the failure and still returns a default id, so the caller runs on with an id that
    // belongs to no folder it made.
    ADD_FAILURE() << shortpath << " was not registered";
    return InstanceId{};
}

// Runs a detached deletion to its end by waiting for its last event.
std::vector<std::string> delete_and_collect(Library& lib, InstanceId id, const std::string& last_key) {
    delete_instance(lib.manager(), id);
    std::vector<std::string> events;
    // At most 500 rounds of 10 ms, about 5 s, so a deletion that never reports ends in a failed
    // comparison and not in a hang. Only the newest event is compared, and by prefix, because an
    // id or a JSON payload may follow the key.
    for (int i = 0; i < 500; ++i) {
        for (auto& e : lib.drain_events()) events.push_back(e);
        if (!events.empty() && events.back().starts_with(last_key)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return events;
}

TEST(Scan, RegistersValidFoldersAndSkipsTheRest) {
    Library lib;
    const auto instances = lib.root / "instances";
    lib.make_folder("Alpha", "Alpha Pack");
    // Extra whitespace: rewritten once into the canonical form.
    fs::create_directories(instances / "Spaced");
    std::ofstream(instances / "Spaced" / "instance.json")
        << R"({ "_version": "1", "name": "Spaced", "icon": "icon.png", "game_configuration": {} })";
    fs::create_directories(instances / "Broken");
    std::ofstream(instances / "Broken" / "instance.json") << R"({"_version": "1", "name": )";
    fs::create_directories(instances / "Empty");
    std::ofstream(instances / "plain-file") << "x";
    fs::create_directories(instances / std::string("bad\xFF" "name"));
    // The file itself is valid, so only the folder name, which is not UTF-8, can keep this one
    // out.
    std::ofstream(instances / std::string("bad\xFF" "name") / "instance.json")
        << *instance_schema::make_instance_config(domain::info::Instance{.name = "x"});

    // A row whose folder has a broken file stays as it is and is not registered.
    const auto D = lib.run(get_default_group(lib.manager()))->value;
    auto broken_row = lib.client().instance().create("Broken", "Broken", 5, db::instance_group::id.equals(D));
    const auto broken_id = lib.run(broken_row.exec())->id;

    ASSERT_TRUE(lib.run(scan_instances(lib.manager())).ok());
    auto& registry = lib.manager()->instances;
    // Alpha and Spaced. The broken file, the empty folder, the plain file and the folder with the
    // undecodable name add no entry.
    ASSERT_EQ(registry.size(), 2u);
    EXPECT_FALSE(registry.contains(InstanceId{broken_id}));
    auto rows = lib.run(lib.client().instance().find_many({}).exec());
    EXPECT_EQ(rows->size(), 3u);  // Alpha, Spaced and the untouched Broken row
    for (const auto& [id, entry] : registry) {
        const auto* data = entry.data();
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->favorite);
        EXPECT_EQ(data->state.kind(), domain::LaunchStateKind::Inactive);
        if (entry.shortpath == "Spaced") {
            // The file of Spaced names an icon, which gives it revision 1 even though the test
            // never creates icon.png.
            EXPECT_EQ(data->icon_revision, 1u);
            EXPECT_EQ(lib.row(id.value).name, "Spaced");
        } else {
            EXPECT_EQ(entry.shortpath, "Alpha");
            EXPECT_FALSE(data->icon_revision);
            EXPECT_EQ(lib.row(id.value).name, "Alpha Pack");
        }
    }
    const std::string spaced = read_file(instances / "Spaced" / "instance.json");
    EXPECT_TRUE(spaced.starts_with("{\n  \"_version\": \"1\",\n  \"name\": \"Spaced\""));
    // One pair of events for the whole scan, not one pair for each of the two new instances.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getGroups", "instance.getAllInstances"}));

    // A second scan rewrites nothing and keeps the ids and a running state.
    const auto alpha_json = instances / "Alpha" / "instance.json";
    // An unchanged write time shows that a file already in canonical form is not written again,
    // which equal content alone would not prove.
    const auto before = fs::last_write_time(alpha_json);
    const auto before_spaced = read_file(instances / "Spaced" / "instance.json");
    InstanceId alpha{};
    for (auto& [id, entry] : registry)
        if (entry.shortpath == "Alpha") {
            alpha = id;
            // The running state is set only in memory. A scan that replaced the entry would bring
            // it back as Inactive, the state a newly registered instance has above.
            entry.data()->state = domain::LaunchState{serde::kind<domain::LaunchStateKind::Running>, domain::LaunchRunning{}};
        }
    ASSERT_TRUE(lib.run(scan_instances(lib.manager())).ok());
    EXPECT_EQ(fs::last_write_time(alpha_json), before);
    EXPECT_EQ(read_file(instances / "Spaced" / "instance.json"), before_spaced);
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry.at(alpha).data()->state.kind(), domain::LaunchStateKind::Running);
}

TEST(Scan, ClassifiesFolders) {
    Library lib;
    // This row is never stored in the database; scan_instance takes what it knows about the folder
    // from this argument.
    auto row = std::optional<db::instance::Data>(db::instance::Data{.id = 1, .shortpath = "x", .favorite = true});
    const auto dir = lib.root / "instances" / "x";
    fs::create_directories(dir);
    // Without an instance.json the row decides: with one the folder is reported as an invalid
    // instance, without one it is no instance at all and yields nothing.
    auto missing = lib.run(scan_instance(lib.manager(), dir, "x", row));
    ASSERT_TRUE(missing);
    EXPECT_EQ(std::get<InvalidConfiguration>(missing->type_).kind(), InvalidConfigurationKind::JsonMissing);
    EXPECT_FALSE(lib.run(scan_instance(lib.manager(), dir, "x", std::nullopt)));

    std::ofstream(dir / "instance.json") << "{\"_version\":\"1\",\n\"name\":";
    auto eof = lib.run(scan_instance(lib.manager(), dir, "x", row));
    const auto& error = std::get<InvalidConfiguration>(eof->type_).get<InvalidConfigurationKind::JsonError>();
    EXPECT_EQ(error.type_, ConfigurationParseErrorType::Eof);
    EXPECT_EQ(error.line, 2u);
    EXPECT_NE(error.message.find(" at line 2 column "), std::string::npos);
    EXPECT_EQ(error.config_text, "{\"_version\":\"1\",\n\"name\":");

    std::ofstream(dir / "instance.json", std::ios::trunc) << R"({"_version":"1","game_configuration":{}})";
    auto data_error = lib.run(scan_instance(lib.manager(), dir, "x", row));
    const auto& missing_name = std::get<InvalidConfiguration>(data_error->type_).get<InvalidConfigurationKind::JsonError>();
    EXPECT_EQ(missing_name.type_, ConfigurationParseErrorType::Data);
    EXPECT_EQ(missing_name.line, 0u);
    EXPECT_EQ(missing_name.message, "missing field `name`");

    lib.make_folder("x", "X");
    auto valid = lib.run(scan_instance(lib.manager(), dir, "x", row));
    // The favourite flag comes from the row, since the row set it to true before any valid file
    // existed.
    EXPECT_TRUE(valid->data()->favorite);
}

TEST(DeleteInstance, InactiveInstanceGoesToTheTrash) {
    Library lib;
    lib.make_folder("Doomed", "Doomed");
    const auto id = scanned(lib, "Doomed");
    // The last instance of a folder takes the folder with it.
    const auto folder = lib.run(lib.client().instance_group().create("Folder", 9, {db::instance_group::library_position.set(0)}).exec())->id;
    // After the move the instance is the only member of the new folder, which is what makes the
    // deletion remove the folder too.
    ASSERT_TRUE(lib.run(move_instance(lib.manager(), id, {serde::kind<MoveInstanceTargetKind::EndOfGroup>, GroupId{folder}})).ok());
    // Discards the events of the scan and the move, because the whole list is compared below.
    lib.drain_events();

    const std::string details = "instance.getInstanceDetails " + std::to_string(id.value);
    auto events = delete_and_collect(lib, id, "instance.getGroups");
    // Wait for the folder deletion's own invalidation after the second round.
    for (int i = 0; i < 200 && events.size() < 7; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (auto& e : lib.drain_events()) events.push_back(e);
    }
    // Two rounds of the same three events and one more for the folder: 3 + 3 + 1 = 7.
    EXPECT_EQ(events, (std::vector<std::string>{"instance.getGroups", "instance.getAllInstances", details,
                                                "instance.getGroups", "instance.getAllInstances", details,
                                                "instance.getGroups"}));
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "Doomed"));
    // The freedesktop trash layout: the content lies under files, and a .trashinfo with the same
    // base name under info describes it.
    EXPECT_TRUE(fs::exists(platform::trash_directory() / "files" / "Doomed" / "instance.json"));
    EXPECT_TRUE(fs::exists(platform::trash_directory() / "info" / "Doomed.trashinfo"));
    EXPECT_FALSE(lib.manager()->instances.contains(id));
    // value() unwraps the query's result, so a failed query is not mistaken for a missing row;
    // what is tested is the empty optional inside.
    EXPECT_FALSE(lib.run(lib.client().instance().find_unique(db::instance::id.equals(id.value)).exec()).value());
    EXPECT_FALSE(lib.run(lib.client().instance_group().find_unique(db::instance_group::id.equals(folder)).exec()).value());
    // The lock entry goes with the instance, so deleted ids leave none behind.
    EXPECT_FALSE(lib.manager()->has_op_lock(id));
}

TEST(DeleteInstance, RunningInstanceIsRefusedAndKeepsItsLock) {
    Library lib;
    lib.set_trash(false);
    lib.make_folder("Busy", "Busy Pack");
    lib.make_folder("Idle", "Idle");
    const auto busy = scanned(lib, "Busy");
    const auto idle = scanned(lib, "Idle");
    lib.manager()->instances.at(busy).data()->state =
        domain::LaunchState{serde::kind<domain::LaunchStateKind::Running>, domain::LaunchRunning{}};
    // Taken before the deletion, so that has_op_lock below can show that a refusal leaves the
    // entry in place, whereas a completed deletion removes it.
    auto held = lib.manager()->op_lock(busy);
    lib.drain_events();

    // A detached deletion hands no result to its caller, so the refusal is only visible as this
    // event.
    auto events = delete_and_collect(lib, busy, "instance.deleteInstanceFailed");
    ASSERT_FALSE(events.empty());
    const std::string expected_error =
        "Instance " + std::to_string(busy.value) + " cannot be deleted while it is preparing or running; stop it first";
    // The event is its key, a space and the payload as JSON text. The name is the display name
    // "Busy Pack", not the folder name "Busy".
    Json payload = {{"instanceId", busy.value}, {"instanceName", "Busy Pack"}, {"error", expected_error}};
    EXPECT_EQ(events.back(), "instance.deleteInstanceFailed " + payload.dump());
    EXPECT_EQ(lib.manager()->instances.at(busy).data()->state.kind(), domain::LaunchStateKind::Running);
    EXPECT_TRUE(fs::exists(lib.root / "instances" / "Busy"));
    EXPECT_TRUE(lib.manager()->has_op_lock(busy));

    // Unknown id: a null name.
    events = delete_and_collect(lib, InstanceId{4242}, "instance.deleteInstanceFailed");
    Json unknown = {{"instanceId", 4242}, {"instanceName", nullptr}, {"error", "attempted to use invalid InstanceId 4242"}};
    EXPECT_EQ(events.back(), "instance.deleteInstanceFailed " + unknown.dump());

    // Trash off: removed for good, the default group stays.
    ASSERT_TRUE(lib.run(_delete_instance(lib.manager(), idle)).ok());
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "Idle"));
    EXPECT_FALSE(fs::exists(platform::trash_directory() / "files" / "Idle"));
    EXPECT_EQ(lib.run(list_groups(lib.manager()))->size(), 1u);
}

TEST(Playtime, AddsSecondsAndRewritesTheFile) {
    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    // Changed only in the registry, not in the file. The sum of 160 on disk below therefore shows
    // that the addition starts from the registry's value and that the config is then written out.
    lib.manager()->instances.at(id).data()->config.seconds_played = 100;
    const auto updated_at = lib.manager()->instances.at(id).data()->config.updated_at;
    lib.drain_events();
    ASSERT_TRUE(lib.run(update_playtime(lib.manager(), id, 60)).ok());
    const auto& cfg = lib.manager()->instances.at(id).data()->config;
    EXPECT_EQ(cfg.seconds_played, 160u);
    EXPECT_TRUE(cfg.last_played);
    // Playing is not an edit: last_played is set, but updated_at stays as it was.
    EXPECT_EQ(cfg.updated_at, updated_at);
    auto on_disk = instance_schema::parse_instance_config(read_file(lib.root / "instances" / "P" / "instance.json"));
    EXPECT_EQ(on_disk->seconds_played, 160u);
    // Only the details are invalidated; the lists of groups and instances are not.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getInstanceDetails " + std::to_string(id.value)}));
    EXPECT_EQ(lib.run(update_playtime(lib.manager(), InstanceId{7}, 1)).error().display(),
              "attempted to use invalid InstanceId 7");
}

// Adds one minute per call and waits for each call before the next. Results are discarded because
// a failed call shows up as a sum that is too small.
rt::Task<void> play(InstanceManagerRef m, InstanceId id, int minutes) {
    for (int i = 0; i < minutes; ++i) (void)co_await update_playtime(m, id, 60);
}
// Numbers its notes from 0, so 20 calls end with "edit 19", and the stored note tells whether the
// last edit won.
rt::Task<void> edit(InstanceManagerRef m, InstanceId id, int times) {
    for (int i = 0; i < times; ++i) {
        InstanceUpdate u{.instance = id};
        u.notes = "edit " + std::to_string(i);
        (void)co_await update_instance(m, std::move(u));
    }
}

TEST(Playtime, NoIncrementIsLostToAConcurrentUpdate) {
    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    // The lambda takes its values as parameters and not as captures: a coroutine keeps its
    // parameters in its own frame, while captures stay in the lambda object.
    lib.runtime.block_on([](Library& l, InstanceId i) -> rt::Task<void> {
        rt::TaskGroup group;
        // Both tasks change the same config and file and can interleave wherever they suspend. If
        // an edit wrote back a config it had read before an increment, that minute would vanish:
        // 20 * 60 = 1200 would drop to 1140.
        group.spawn(play(l.manager(), i, 20));
        group.spawn(edit(l.manager(), i, 20));
        // Both tasks have to finish before the sums are read below.
        co_await group.wait();
    }(lib, id));
    EXPECT_EQ(lib.manager()->instances.at(id).data()->config.seconds_played, 1200u);
    auto on_disk = instance_schema::parse_instance_config(read_file(lib.root / "instances" / "P" / "instance.json"));
    EXPECT_EQ(on_disk->seconds_played, 1200u);
    EXPECT_EQ(on_disk->notes, "edit 19");
}

TEST(UpdateInstance, NamesFoldersIconsAndVersions) {
    Library lib;
    const auto instances = lib.root / "instances";
    lib.make_folder("My_Pack", "My:Pack");
    const auto id = scanned(lib, "My_Pack");
    lib.drain_events();

    // Saving without a name change keeps the folder, even though name and folder differ.
    InstanceUpdate notes{.instance = id};
    // Fields left unset in an InstanceUpdate are not touched, so this is an update of the notes
    // alone.
    notes.notes = "hello";
    ASSERT_TRUE(lib.run(update_instance(lib.manager(), notes)).ok());
    EXPECT_TRUE(fs::exists(instances / "My_Pack"));
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getInstanceDetails " + std::to_string(id.value)}));

    // A real rename moves the folder and the row.
    fs::create_directories(instances / "Renamed");
    InstanceUpdate rename{.instance = id};
    rename.name = "Renamed";
    ASSERT_TRUE(lib.run(update_instance(lib.manager(), rename)).ok());
    // The empty folder "Renamed" created above already holds that path, so the instance gets a
    // numbered one. The display name in the row stays "Renamed" without the number.
    EXPECT_EQ(lib.manager()->instances.at(id).shortpath, "Renamed1");
    EXPECT_TRUE(fs::exists(instances / "Renamed1" / "instance.json"));
    EXPECT_EQ(lib.row(id.value).name, "Renamed");
    EXPECT_EQ(lib.row(id.value).shortpath, "Renamed1");

    // Icons: a staged one is written with a revision, an unsafe name is refused.
    lib.runtime.block_on(set_loaded_icon(lib.manager(), StagedIcon{"icon.png", {1, 2, 3}}));
    InstanceUpdate icon{.instance = id};
    // The flag has three states: unset leaves the icon alone, true takes the staged one, false
    // removes the icon from the config.
    icon.use_loaded_icon = true;
    ASSERT_TRUE(lib.run(update_instance(lib.manager(), icon)).ok());
    // The scan test gives revision 1 to an icon named in a scanned file; the first one written
    // here gets 2.
    EXPECT_EQ(lib.manager()->instances.at(id).data()->icon_revision, 2u);
    auto read_icon = lib.run(instance_icon(lib.manager(), id));
    ASSERT_TRUE(read_icon.ok() && *read_icon);
    EXPECT_EQ((*read_icon)->second, (std::vector<std::uint8_t>{1, 2, 3}));
    // The staged icon is used up by the update, so a later one cannot apply it a second time.
    EXPECT_FALSE(lib.manager()->loaded_icon);
    lib.runtime.block_on(set_loaded_icon(lib.manager(), StagedIcon{"../escape.png", {1}}));
    EXPECT_FALSE(lib.run(update_instance(lib.manager(), icon)).ok());
    // From the instance folder Renamed1, "../escape.png" leads one level up, which is exactly this
    // path.
    EXPECT_FALSE(fs::exists(instances / "escape.png"));
    InstanceUpdate reset{.instance = id};
    reset.use_loaded_icon = false;
    ASSERT_TRUE(lib.run(update_instance(lib.manager(), reset)).ok());
    EXPECT_FALSE(lib.manager()->instances.at(id).data()->icon_revision);
    // Removing the icon clears only the revision; the image file stays in the folder.
    EXPECT_TRUE(fs::exists(instances / "Renamed1" / "icon.png"));

    // A mod loader needs a standard version; a version starts the preparation.
    InstanceUpdate loader{.instance = id};
    // No version is given here and the instance has none that is standard, so the loader alone is
    // refused.
    loader.modloader = domain::ModLoader{domain::ModLoaderType::Forge, "1"};
    EXPECT_EQ(lib.run(update_instance(lib.manager(), loader)).error().display(), "custom versions are not yet supported");
    // Stands in for the real preparation. The 77 has to come back from update_instance unchanged,
    // which shows that the caller receives the id of the preparation's task.
    lib.manager()->prepare_game = [](AppHandle, InstanceId) -> rt::Task<Result<domain::VisualTaskId>> { co_return 77; };
    InstanceUpdate version{.instance = id};
    version.version = "1.20.1";
    version.modloader = domain::ModLoader{domain::ModLoaderType::Fabric, "0.15"};
    auto task = lib.run(update_instance(lib.manager(), version));
    ASSERT_TRUE(task.ok()) << task.error().display();
    EXPECT_EQ(*task, 77);
    EXPECT_TRUE(fs::exists(instances / "Renamed1" / ".setup"));

    // A locked flag without a pack changes nothing; null unlinks the pack.
    lib.manager()->instances.at(id).data()->config.modpack =
        domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}}, false};
    InstanceUpdate lock{.instance = id};
    // An optional inside an optional: an empty outer one means no change, an inner value sets the
    // lock, and an empty inner one is the null that unlinks the pack.
    lock.modpack_locked = std::optional<bool>(true);
    ASSERT_TRUE(lib.run(update_instance(lib.manager(), lock)).ok());
    EXPECT_TRUE(lib.manager()->instances.at(id).data()->config.modpack->locked);
    // The type has to be spelled out. std::optional<bool>() fills the outer optional with an empty
    // inner one, while assigning std::nullopt would empty the outer one and ask for no change.
    lock.modpack_locked = std::optional<bool>();
    ASSERT_TRUE(lib.run(update_instance(lib.manager(), lock)).ok());
    EXPECT_FALSE(lib.manager()->instances.at(id).data()->config.modpack);
}

TEST(ModpackUpdates, FirstListedFileOrVersion) {
    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    auto& data = *lib.manager()->instances.at(id).data();
    // Shared with the lambda, so the loop below can change the listed files after the function has
    // been installed.
    auto files = std::make_shared<std::vector<std::uint32_t>>();
    lib.manager()->curseforge_file_ids = [files](AppHandle, std::uint32_t) -> rt::Task<Result<std::vector<std::uint32_t>>> {
        co_return *files;
    };
    EXPECT_EQ(lib.run(check_curseforge_modpack_updates(lib.manager(), id)).error().display(),
              "Instance is not a curseforge modpack");
    // The installed file is 10, the number the lists below are measured against.
    data.config.modpack = domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{1, 10}}};
    struct Case {
        std::vector<std::uint32_t> listed;
        bool update;
    };
    // Only the first listed file counts. With 10 installed, {10, 9} is no update and {11, 10} is
    // one. The empty list comes last on purpose of the order: it also has to clear the flag that
    // the case before it set.
    for (const auto& c : std::vector<Case>{{{10, 9}, false}, {{11, 10}, true}, {{}, false}}) {
        *files = c.listed;
        ASSERT_TRUE(lib.run(check_curseforge_modpack_updates(lib.manager(), id)).ok());
        EXPECT_EQ(data.curseforge_update, c.update);
    }
    // The CurseForge check leaves the other platform's flag alone.
    EXPECT_FALSE(data.modrinth_update);
    EXPECT_EQ(lib.run(check_modrinth_modpack_updates(lib.manager(), id)).error().display(), "Instance is not a modrinth modpack");
}

}  // namespace
}  // namespace tarnel::instance_test

namespace tarnel::instance_test {
namespace {

TEST(ModpackInfo, FreshRowsStaleRowsAndFailedFetches) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // The limit itself is already stale: a row exactly kModpackInfoFreshness old is refused, one a
    // second younger is accepted. Passing now as an argument makes the boundary exact.
    EXPECT_FALSE(modpack_row_is_fresh(now - kModpackInfoFreshness, now));
    EXPECT_TRUE(modpack_row_is_fresh(now - kModpackInfoFreshness + seconds(1), now));

    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    // Without a pack nothing is asked.
    EXPECT_FALSE(*lib.run(get_modpack_info(lib.manager(), id)));
    lib.manager()->instances.at(id).data()->config.modpack = domain::ModpackInfo{
        domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{1, 2}}};

    // Shared by both fake functions and the test: the cached row, a switch that makes fetching
    // fail, and a count of fetches.
    struct State {
        std::optional<CachedModpack> row;
        bool fail = false;
        int fetches = 0;
    };
    auto state = std::make_shared<State>();
    lib.manager()->read_modpack_cache = [state](AppHandle, domain::Modpack) -> rt::Task<Result<std::optional<CachedModpack>>> {
        co_return state->row;
    };
    lib.manager()->fetch_modpack_metadata = [state](AppHandle, domain::Modpack, bool) -> rt::Task<Result<FetchedModpack>> {
        // Counted before the failure check, so failed attempts count too.
        ++state->fetches;
        if (state->fail) co_return Error::msg("platform down");
        // The fake fetch also fills the cache row with the current time, so the next read finds a
        // fresh one.
        state->row = CachedModpack{"Pack", "Pack 1.2", "pack", system_clock::now(), true, true};
        co_return FetchedModpack{"Pack", "Pack 1.2", "pack", true};
    };
    const FEInstanceModpackInfo fetched{"Pack", "Pack 1.2", "pack", true};
    // The first star unwraps the result, the second the optional, which is empty for an instance
    // without a pack.
    EXPECT_EQ(**lib.run(get_modpack_info(lib.manager(), id)), fetched);
    EXPECT_EQ(**lib.run(get_modpack_info(lib.manager(), id)), fetched);
    EXPECT_EQ(state->fetches, 1);  // the second answer came from the fresh row

    // Exactly at the limit and therefore stale, so a fetch is tried. It fails, and the old row is
    // served rather than the error.
    state->row = CachedModpack{"Old", "Old 1.0", "old", now - kModpackInfoFreshness, false, false};
    state->fail = true;
    EXPECT_EQ(**lib.run(get_modpack_info(lib.manager(), id)), (FEInstanceModpackInfo{"Old", "Old 1.0", "old", false}));
    // With no row to fall back on, the error of the fetch itself reaches the caller.
    state->row.reset();
    EXPECT_EQ(lib.run(get_modpack_info(lib.manager(), id)).error().display(), "platform down");
    EXPECT_EQ(lib.run(get_modpack_info(lib.manager(), InstanceId{42})).error().display(),
              "attempted to use invalid InstanceId 42");
}

}  // namespace
}  // namespace tarnel::instance_test

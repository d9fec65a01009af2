/*
 * Runs the instance operations against a Library fixture with real folders, a database and a
 * registry, and compares what these hold afterwards. Most tests make a folder, register it through
 * the start-up scan, run one operation to its end and then look at the registry entry, the row,
 * instance.json and the queued events, which have to agree. States, packs and platform managers
 * are planted directly, so that no game or network service is needed. Draining the events empties
 * their queue, so a test that compares an exact list drains first. Where two operations overlap,
 * one holds a lock or lease while the other runs in a task group, and it has to let go before it
 * waits for that group.
 */
#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "platform/Trash.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceDetails.hpp"
#include "tarnel_app/managers/instance/InstanceFolder.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/ModpackInfo.hpp"
#include "tarnel_app/managers/instance/Preparation.hpp"
#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/managers/instance/tests/RegistryFixture.hpp"
#include "tarnel_repos/db/CurseForgeModpackCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackImageCache.hpp"
#include "tarnel_repos/db/ModrinthModpackCache.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Notify.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/RecordDamage.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::instance_test {
namespace {

// Reads in binary mode, so the comparisons see the bytes as they are stored. A file that cannot be
// opened gives an empty string and no error of its own, which the comparing test then reports as a
// difference.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Registers a folder through the start-up scan and yields its id.
InstanceId scanned(Library& lib, const std::string& shortpath) {
    // The scan goes over the whole instances folder, so calling this again after more folders were
    // made is fine: ids given before are kept.
    EXPECT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    for (const auto& [id, entry] : *lib.registry())
        if (entry.shortpath.str() == shortpath) return id;
    // ADD_FAILURE marks the test as failed but lets it go on, here with a default id that belongs
    // to no folder the caller asked for. Look at this message first when later checks of the same
    // test fail as well.
    ADD_FAILURE() << shortpath << " was not registered";
    return InstanceId{};
}

// Runs a detached deletion to its end by waiting for its last event.
std::vector<std::string> delete_and_collect(Library& lib, InstanceId id, const std::string& last_key) {
    // The call returns before the deletion has ended, so the events are gathered over several
    // polls. Each drain empties the queue, which is why they are added to one list instead of
    // being compared poll by poll.
    instance::delete_instance(lib.manager(), id);
    std::vector<std::string> events;
    testkit::eventually([&] {
        for (auto& e : lib.drain_events()) events.push_back(e);
        // Only the newest event is compared, and by prefix, because a payload may follow the key.
        // If the key also occurs early in the sequence, the wait can end there, and a caller that
        // expects more has to go on collecting.
        return !events.empty() && events.back().starts_with(last_key);
    });
    return events;
}

// Asks for the visual task `id` until it has failed (or 10 s have passed); the last answer.
std::optional<domain::Task> wait_failed(Library& lib, domain::VisualTaskId id) {
    // Kept outside the polling lambda, so the last answer is still there when the time runs out.
    // The caller then sees a task that has not failed, or none, and has to check which.
    std::optional<domain::Task> task;
    testkit::eventually(
        [&] {
            task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), id));
            // The task is tested before its progress is read, since the answer may be empty.
            return task && std::holds_alternative<domain::ProgressFailed>(task->progress);
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    return task;
}

// The row's name copies instance.json, which the details show: a scan gives a
// row that fell behind (a rename cut short before its row, a file edited while
// the service was stopped) the file's name, and leaves a row whose file
// cannot be read as it is.
TEST(Scan, ARowTakesTheNameOfItsInstanceJson) {
    Library lib;
    // The rows below are created by hand and need a group to belong to, so the id of the default
    // group is fetched first.
    const auto D = lib.run(instance::get_default_group(lib.manager()))->value;
    struct Case {
        const char* folder;
        std::string row_name;
        std::string file;
        std::string listed;
    };
    // In the first row the name has a colon, and it must reach the database row unchanged although
    // folder names are made differently. In the last one the JSON breaks off before any name, so
    // there is nothing to take over and the row keeps "Kept".
    const std::vector<Case> cases = {
        {"Behind", "Old name", *instance::schema::make_instance_config(domain::info::Instance{.name = "New:name"}), "New:name"},
        {"Same", "Same", *instance::schema::make_instance_config(domain::info::Instance{.name = "Same"}), "Same"},
        {"Damaged", "Kept", R"({"_version": "1", "name": )", "Kept"},
    };
    std::vector<std::int32_t> ids;
    for (const auto& c : cases) {
        fs::create_directories(lib.root / "instances" / c.folder);
        std::ofstream(lib.root / "instances" / c.folder / "instance.json") << c.file;
        // The row exists before the scan and carries the folder as its shortpath, so the scan
        // meets a known instance and does not register a new one. The ids are pushed in the order
        // of the cases, which the loop at the end relies on.
        ids.push_back(lib.run(lib.client().instance().create(c.row_name, c.folder, 0, db::instance_group::id.equals(D)).exec())->id);
    }
    ASSERT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lib.row(ids[i]).name, cases[i].listed) << cases[i].folder;
}

TEST(Scan, RegistersValidFoldersListsDamagedOnesAndSkipsTheRest) {
    Library lib;
    const auto instances = lib.root / "instances";
    lib.make_folder("Alpha", "Alpha Pack");
    // Extra whitespace: rewritten once into the canonical form.
    fs::create_directories(instances / "Spaced");
    std::ofstream(instances / "Spaced" / "instance.json")
        << R"({ "_version": "1", "name": "Spaced", "icon": "icon.png", "game_configuration": {} })";
    fs::create_directories(instances / "Broken");
    std::ofstream(instances / "Broken" / "instance.json") << R"({"_version": "1", "name": )";
    // An empty directory and a plain file next to the instance folders: neither has an
    // instance.json or a row, so neither may become an entry.
    fs::create_directories(instances / "Empty");
    std::ofstream(instances / "plain-file") << "x";
    fs::create_directories(instances / std::string("bad\xFF" "name"));
    std::ofstream(instances / std::string("bad\xFF" "name") / "instance.json")
        << *instance::schema::make_instance_config(domain::info::Instance{.name = "x"});

    // A row whose folder has a broken file stays as it is and is listed as invalid.
    const auto D = lib.run(instance::get_default_group(lib.manager()))->value;
    auto broken_row = lib.client().instance().create("Broken", "Broken", 5, db::instance_group::id.equals(D));
    // Taken before the scan, so that the checks below can show the broken folder kept this very
    // row instead of being given a second one.
    const auto broken_id = lib.run(broken_row.exec())->id;

    ASSERT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    // Four entries come from six things on disk: Alpha, Spaced, Broken and the name that is not
    // UTF-8. Empty and plain-file leave none.
    ASSERT_EQ(lib.registry()->size(), 4u);
    ASSERT_TRUE(lib.registry()->contains(InstanceId{broken_id}));
    // An entry has data only when its configuration could be read, so a null pointer is how the
    // tests recognise an invalid one.
    EXPECT_EQ(lib.registry()->at(InstanceId{broken_id}).data(), nullptr);
    EXPECT_EQ(lib.row(broken_id).name, "Broken");
    auto rows = lib.run(lib.client().instance().find_many({}).exec());
    EXPECT_EQ(rows->size(), 4u);  // Alpha, Spaced, the untouched Broken row and the name that is not UTF-8
    // A folder whose name is not UTF-8 is listed as invalid, under its readable name, to be seen and deleted.
    std::optional<InstanceId> not_utf8;
    for (const auto& [id, entry] : *lib.registry())
        if (entry.shortpath.str() == "bad\xFF" "name") not_utf8 = id;
    ASSERT_TRUE(not_utf8);
    const auto* invalid = std::get_if<instance::InvalidConfiguration>(&lib.registry()->at(*not_utf8).type_);
    ASSERT_NE(invalid, nullptr);
    // The readable name spells the byte out as a backslash, an x and two hex digits. The entry's
    // shortpath keeps the raw byte, as the folder could not be found on disk otherwise.
    EXPECT_NE(invalid->get<instance::InvalidConfigurationKind::Other>().find("bad\\xffname"), std::string::npos);
    EXPECT_EQ(lib.row(not_utf8->value).name, "bad\\xffname");
    for (const auto& [id, entry] : *lib.registry()) {
        // Leaves Alpha and Spaced, the two valid folders; the other two have no data to look into.
        if (id.value == broken_id || id == *not_utf8) continue;
        const auto* data = entry.data();
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->favorite);
        EXPECT_EQ(data->state.kind(), domain::LaunchStateKind::Inactive);
        if (entry.shortpath.str() == "Spaced") {
            // Spaced names an icon in its configuration and gets revision 1; Alpha names none and
            // has no revision at all.
            EXPECT_EQ(data->icon_revision, 1u);
            EXPECT_EQ(lib.row(id.value).name, "Spaced");
        } else {
            EXPECT_EQ(entry.shortpath.str(), "Alpha");
            EXPECT_FALSE(data->icon_revision);
            EXPECT_EQ(lib.row(id.value).name, "Alpha Pack");
        }
    }
    const std::string spaced = read_file(instances / "Spaced" / "instance.json");
    // The file was written on one line with extra spaces. The line breaks and the indent of two
    // show that the scan stored it again in its own form.
    EXPECT_TRUE(spaced.starts_with("{\n  \"_version\": \"1\",\n  \"name\": \"Spaced\""));
    // The whole list is compared, so the first scan may report its two changes once each and
    // nothing else, however many folders it registered.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getGroups", "instance.getAllInstances"}));

    // A second scan rewrites nothing and keeps the ids and a running state.
    const auto alpha_json = instances / "Alpha" / "instance.json";
    // Alpha is watched by its write time, which would show even a rewrite with equal text; Spaced
    // is watched by its content, which the first scan has already brought into the stored form.
    const auto before = fs::last_write_time(alpha_json);
    const auto before_spaced = read_file(instances / "Spaced" / "instance.json");
    InstanceId alpha{};
    for (auto& [id, entry] : *lib.registry())
        if (entry.shortpath.str() == "Alpha") {
            alpha = id;
            // No game is started; the state is set by hand on the entry. A second scan that built
            // its entries anew would put it back to Inactive.
            entry.data()->state = domain::LaunchState{serde::kind<domain::LaunchStateKind::Running>, domain::LaunchRunning{}};
        }
    ASSERT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    EXPECT_EQ(fs::last_write_time(alpha_json), before);
    EXPECT_EQ(read_file(instances / "Spaced" / "instance.json"), before_spaced);
    EXPECT_EQ(lib.registry()->size(), 4u);
    EXPECT_EQ(lib.registry()->at(alpha).data()->state.kind(), domain::LaunchStateKind::Running);
}

TEST(Scan, ClassifiesFolders) {
    Library lib;
    // This row is handed to scan_instance directly and never stored, which allows the same folder
    // to be classified with and without one. The favorite flag is set so that the last check can
    // tell whether it was taken from the row.
    auto row = std::optional<db::instance::Data>(db::instance::Data{.id = 1, .shortpath = "x", .favorite = true});
    const auto dir = lib.root / "instances" / "x";
    fs::create_directories(dir);
    auto missing = lib.run(instance::scan_instance(lib.manager(), dir, rt_path::FolderName::literal("x"), row));
    ASSERT_TRUE(missing);
    EXPECT_EQ(std::get<instance::InvalidConfiguration>(missing->type_).kind(), instance::InvalidConfigurationKind::JsonMissing);
    // Without a row, a folder that has no instance.json is not an instance, so nothing comes back.
    // With one, as above, it is a known instance that lost its file and has to be shown.
    EXPECT_FALSE(lib.run(instance::scan_instance(lib.manager(), dir, rt_path::FolderName::literal("x"), std::nullopt)));

    std::ofstream(dir / "instance.json") << "{\"_version\":\"1\",\n\"name\":";
    auto eof = lib.run(instance::scan_instance(lib.manager(), dir, rt_path::FolderName::literal("x"), row));
    const auto& error = std::get<instance::InvalidConfiguration>(eof->type_).get<instance::InvalidConfigurationKind::JsonError>();
    EXPECT_EQ(error.type_, instance::ConfigurationParseErrorType::Eof);
    EXPECT_EQ(error.line, 2u);
    EXPECT_NE(error.message.find(" at line 2 column "), std::string::npos);
    EXPECT_EQ(error.config_text, "{\"_version\":\"1\",\n\"name\":");

    // Sound JSON that lacks a required member is a different case: the kind is Data, and as no
    // position belongs to a missing member the line is 0.
    std::ofstream(dir / "instance.json", std::ios::trunc) << R"({"_version":"1","game_configuration":{}})";
    auto data_error = lib.run(instance::scan_instance(lib.manager(), dir, rt_path::FolderName::literal("x"), row));
    const auto& missing_name = std::get<instance::InvalidConfiguration>(data_error->type_).get<instance::InvalidConfigurationKind::JsonError>();
    EXPECT_EQ(missing_name.type_, instance::ConfigurationParseErrorType::Data);
    EXPECT_EQ(missing_name.line, 0u);
    EXPECT_EQ(missing_name.message, "missing field `name`");

    // Writes a valid file over the damaged one in the same folder, so the last scan differs from
    // the earlier ones only in what the file holds.
    lib.make_folder("x", "X");
    auto valid = lib.run(instance::scan_instance(lib.manager(), dir, rt_path::FolderName::literal("x"), row));
    EXPECT_TRUE(valid->data()->favorite);
}

// Entries named instance.json that are not readable files: the folder is
// invalid, with or without a row (a link is never followed); none throws or
// waits, and every folder is listed, those around them valid.
TEST(Scan, OddInstanceJsonEntries) {
    Library lib;
    const auto instances = lib.root / "instances";
    struct Case {
        const char* folder;
        std::function<void(const fs::path&)> make;  // given the instance.json path
        instance::InvalidConfigurationKind with_row;
        // Empty checks would hide which cause was found, so each case names words that only its
        // kind of entry puts into the text.
        const char* message;  // part of the Other text
    };
    const Case cases[] = {
        {"dir", [](const fs::path& p) { fs::create_directories(p / "inner"); },
         instance::InvalidConfigurationKind::Other, "a directory"},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         instance::InvalidConfigurationKind::Other, "a named pipe"},
        {"link-to-pipe",
         [](const fs::path& p) {
             // A pipe without a writer makes a plain open for reading wait. So this case would
             // hang if the link were followed, and not merely give a wrong answer.
             ASSERT_EQ(::mkfifo((p.parent_path() / "fifo").c_str(), 0600), 0);
             fs::create_symlink("fifo", p);
         },
         instance::InvalidConfigurationKind::Other, "a symbolic link"},
        {"link-loop", [](const fs::path& p) { fs::create_symlink("instance.json", p); },
         instance::InvalidConfigurationKind::Other, "a symbolic link"},
        {"link-to-unreadable", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
         instance::InvalidConfigurationKind::Other, "a symbolic link"},
        {"dangling-link", [](const fs::path& p) { fs::create_symlink("gone.json", p); },
         instance::InvalidConfigurationKind::Other, "a symbolic link"},
        {"not text", [](const fs::path& p) { std::ofstream(p) << "\xff\xfe{}"; },
         instance::InvalidConfigurationKind::Other, "is not UTF-8 text"},
    };
    auto row = std::optional<db::instance::Data>(db::instance::Data{.id = 1, .shortpath = "x"});
    for (const auto& c : cases) {
        const auto dir = instances / c.folder;
        fs::create_directories(dir);
        c.make(dir / "instance.json");
        // Each entry is scanned once with a row and once without. Unlike a missing file, an odd
        // entry makes the folder invalid in both passes.
        for (const auto& given : {row, std::optional<db::instance::Data>()}) {
            // The folder name goes through make here, and not literal as elsewhere, because it
            // comes from the table at run time.
            auto scanned = lib.run(instance::scan_instance(lib.manager(), dir, rt_path::FolderName::make(c.folder).value(), given));
            ASSERT_TRUE(scanned) << c.folder;
            const auto& invalid = std::get<instance::InvalidConfiguration>(scanned->type_);
            EXPECT_EQ(invalid.kind(), c.with_row) << c.folder;
            if (c.with_row == instance::InvalidConfigurationKind::Other) {
                const auto& text = invalid.get<instance::InvalidConfigurationKind::Other>();
                EXPECT_NE(text.find(c.message), std::string::npos) << c.folder << ": " << text;
            }
        }
    }
    // Two sound folders are added before the full scan, to show that none of the odd ones stops it
    // or drops its neighbours.
    lib.make_folder("after", "After");
    lib.make_folder("before", "Before");
    ASSERT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    std::set<std::string> valid, invalid;
    for (const auto& [id, entry] : *lib.registry()) {
        (entry.data() ? valid : invalid).insert(entry.shortpath.str());
        // A folder without a row gets one, named after the folder.
        if (!entry.data()) {
            EXPECT_EQ(lib.row(id.value).name, entry.shortpath.str());
        }
    }
    EXPECT_EQ(valid, (std::set<std::string>{"after", "before"}));
    // With the two valid names compared above, the number is enough here: each of the odd folders
    // has to be listed, none may be skipped.
    EXPECT_EQ(invalid.size(), std::size(cases));
}

// instance.json through each damage of the one list: what cannot be read is
// listed as invalid with its cause; members of the wrong types read as their
// defaults, once: the file is rewritten sound, so the next scan repairs nothing.
TEST(Scan, EachDamageOfInstanceJsonHasItsSoundOutcome) {
    Library lib;
    const auto dir = lib.root / "instances" / "x";
    const auto file = dir / "instance.json";
    fs::create_directories(dir);
    // The sample carries what put_damaged works from: a sound text, one with the right members but
    // wrong types, and the size limit that applies to instance.json.
    const testkit::RecordSample sample{
        *instance::schema::make_instance_config(domain::info::Instance{.name = "Sound", .notes = "n"}),
        R"({"_version":"1","name":"W","notes":5,"seconds_played":"long",)"
        R"("game_configuration":{"global_java_args":"yes","memory":"lots"}})",
        instance::schema::kMaxInstanceConfigBytes};
    auto row = std::optional<db::instance::Data>(db::instance::Data{.id = 1, .shortpath = "x"});
    using Kind = instance::InvalidConfigurationKind;
    struct Outcome {
        std::optional<Kind> invalid;  // none: read as a valid instance
        std::string cause;            // part of the invalid entry's text
    };
    // Keyed by the damage, so the order of the shared list does not matter. An outcome without a
    // kind means that the file is still read as a valid instance, which holds for wrong types
    // alone.
    const std::map<testkit::Damage, Outcome> expected = {
        {testkit::Damage::Truncated, {Kind::JsonError, "EOF while parsing"}},
        {testkit::Damage::Empty, {Kind::JsonError, "EOF while parsing"}},
        {testkit::Damage::Binary, {Kind::Other, "is not UTF-8 text"}},
        {testkit::Damage::WrongTypes, {std::nullopt, ""}},
        {testkit::Damage::Huge, {Kind::Other, "is larger than"}},
        {testkit::Damage::Link, {Kind::Other, "a symbolic link"}},
        {testkit::Damage::Directory, {Kind::Other, "a directory"}},
        {testkit::Damage::Fifo, {Kind::Other, "a named pipe"}},
    };
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        auto it = expected.find(damage);
        // A damage that is added to the shared list stops the test here until its outcome is
        // stated in the map. The check also guards the uses of the iterator below.
        ASSERT_NE(it, expected.end()) << "no outcome stated";
        testkit::put_damaged(file, damage, sample);
        auto scanned = lib.run(instance::scan_instance(lib.manager(), dir, rt_path::FolderName::literal("x"), row));
        ASSERT_TRUE(scanned);
        if (it->second.invalid) {
            const auto* invalid = std::get_if<instance::InvalidConfiguration>(&scanned->type_);
            ASSERT_NE(invalid, nullptr);
            EXPECT_EQ(invalid->kind(), *it->second.invalid);
            // The two kinds carry their text differently: Other is the text itself, JsonError is a
            // record with a message in it.
            const std::string text = invalid->kind() == Kind::Other
                                         ? invalid->get<Kind::Other>()
                                         : invalid->get<Kind::JsonError>().message;
            EXPECT_NE(text.find(it->second.cause), std::string::npos) << text;
            // An invalid entry has no data, so the checks of the values below are for the repaired
            // file only.
            continue;
        }
        const auto* data = scanned->data();
        ASSERT_NE(data, nullptr);
        // The name is the one member with the right type and is kept. The others fall back one by
        // one: notes 5 becomes the empty text, seconds_played "long" becomes 0, global_java_args
        // "yes" becomes true and memory "lots" becomes none.
        EXPECT_EQ(data->config.name, "W");
        EXPECT_EQ(data->config.notes, "");
        EXPECT_EQ(data->config.seconds_played, 0u);
        EXPECT_TRUE(data->config.game_configuration.global_java_args);
        EXPECT_FALSE(data->config.game_configuration.memory);
        const std::string repaired = read_file(file);
        // The file has to hold exactly what the entry in memory would be written as. If only the
        // memory were repaired, each later scan would find the same damage again.
        EXPECT_EQ(repaired, *instance::schema::make_instance_config(data->config));
        auto again = instance::schema::parse_instance_config_salvaging(repaired);
        ASSERT_TRUE(again.ok());
        // The salvaging parser lists the members it had to replace; an empty list proves that the
        // rewritten file needs no second repair.
        EXPECT_TRUE(again->damaged.empty());
    }
}

// The rename marker through each damage of the one list: none names a
// rename; a damaged file goes, anything else in its place stays untouched.
TEST(Scan, EachDamageOfARenameMarkerNamesNoRename) {
    testkit::TempDir dir;
    const fs::path marker = dir.path() / std::string(instance::kRenameMarkerName);
    const testkit::RecordSample sample{R"({"instance":3,"name":"Renamed"})", R"({"instance":"three","name":4})",
                                       64 * 1024};
    // True means that the entry must still be there after reading. That holds for the link, the
    // directory and the pipe, which are not files a rename would have written; the five damaged
    // files are removed.
    const std::map<testkit::Damage, bool> stays = {
        {testkit::Damage::Truncated, false}, {testkit::Damage::Empty, false}, {testkit::Damage::Binary, false},
        {testkit::Damage::WrongTypes, false}, {testkit::Damage::Huge, false}, {testkit::Damage::Link, true},
        {testkit::Damage::Directory, true},  {testkit::Damage::Fifo, true},
    };
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        auto it = stays.find(damage);
        ASSERT_NE(it, stays.end()) << "no outcome stated";
        testkit::put_damaged(marker, damage, sample);
        EXPECT_FALSE(instance::read_rename_marker(dir.path()));
        // symlink_status looks at the link itself. Plain fs::exists would follow it, and a link
        // whose target is missing would count as gone although it is still there.
        EXPECT_EQ(fs::exists(fs::symlink_status(marker)), it->second);
    }
    // Puts an ordinary empty file in place of whatever the last damage left. Had that been a pipe,
    // opening it for writing would wait for a reader.
    testkit::put_damaged(marker, testkit::Damage::Empty, sample);
    std::ofstream(marker, std::ios::trunc) << sample.sound;
    auto read = instance::read_rename_marker(dir.path());
    ASSERT_TRUE(read);
    // The counterpart to the loop: a sound marker is read, so the refusals above come from the
    // damage and not from a reader that rejects everything.
    EXPECT_EQ(read->instance.value, 3);
    EXPECT_EQ(read->name, "Renamed");
}

// An instance listed as invalid can be deleted: its folder and its row go.
TEST(DeleteInstance, AnInvalidInstanceIsDeletedWhole) {
    Library lib;
    const auto dir = lib.root / "instances" / "Damaged";
    fs::create_directories(dir);
    std::ofstream(dir / "instance.json") << "{\"_version\":";
    const InstanceId id = scanned(lib, "Damaged");
    // Makes sure the folder really was listed as invalid; otherwise the test would pass by
    // deleting an ordinary instance.
    ASSERT_EQ(lib.registry()->at(id).data(), nullptr);
    // This form is awaited and answers with a result, unlike delete_instance, which runs detached
    // and reports a failure through an event.
    ASSERT_TRUE(lib.run(instance::_delete_instance(lib.manager(), id)).ok());
    EXPECT_FALSE(lib.registry()->contains(id));
    EXPECT_FALSE(fs::exists(dir));
    // The value taken out of the query's result is an optional row, so false means that the query
    // worked and found nothing. A failed query is thus not mistaken for a deleted row.
    EXPECT_FALSE(lib.run(lib.client().instance().find_unique(db::instance::id.equals(id.value)).exec()).value());
}

TEST(DeleteInstance, InactiveInstanceGoesToTheTrash) {
    Library lib;
    lib.make_folder("Doomed", "Doomed");
    const auto id = scanned(lib, "Doomed");
    // The last instance of a folder takes the folder with it.
    const auto folder = lib.run(lib.client().instance_group().create("Folder", 9, {db::instance_group::library_position.set(0)}).exec())->id;
    // Makes the instance the only member of the new folder, which is what lets its deletion take
    // the folder along.
    ASSERT_TRUE(lib.run(instance::move_instance(lib.manager(), id, {serde::kind<instance::MoveInstanceTargetKind::EndOfGroup>, GroupId{folder}})).ok());
    // Drops the events of the scan and the move, so the list compared below holds those of the
    // deletion alone.
    lib.drain_events();

    const std::string details = "instance.getInstanceDetails " + std::to_string(id.value);
    // This key is also the first event of the deletion, so the call may come back before the rest
    // has arrived. The loop below therefore goes on adding to the same list.
    auto events = delete_and_collect(lib, id, "instance.getGroups");
    // Wait for the folder deletion's own invalidation after the second round.
    testkit::eventually(
        [&] {
            for (auto& e : lib.drain_events()) events.push_back(e);
            // Seven is the length of the list expected below: two rounds of three and the folder's
            // own event. If fewer come within the 2 s, the comparison fails and shows which ones
            // did.
            return events.size() >= 7;
        },
        std::chrono::seconds(2));
    EXPECT_EQ(events, (std::vector<std::string>{"instance.getGroups", "instance.getAllInstances", details,
                                                "instance.getGroups", "instance.getAllInstances", details,
                                                "instance.getGroups"}));
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "Doomed"));
    // The trash keeps the deleted folder under files and a record named after it under info, as
    // the freedesktop.org trash layout has it. Both have to be there for a desktop to offer the
    // folder for restoring.
    EXPECT_TRUE(fs::exists(platform::trash_directory() / "files" / "Doomed" / "instance.json"));
    EXPECT_TRUE(fs::exists(platform::trash_directory() / "info" / "Doomed.trashinfo"));
    EXPECT_FALSE(lib.registry()->contains(id));
    EXPECT_FALSE(lib.run(lib.client().instance().find_unique(db::instance::id.equals(id.value)).exec()).value());
    EXPECT_FALSE(lib.run(lib.client().instance_group().find_unique(db::instance_group::id.equals(folder)).exec()).value());
    // The lock entry for the id has to go with the instance, or the manager would keep one for
    // each instance ever deleted.
    EXPECT_FALSE(lib.manager()->has_op_lock(id));
}

// The last instance of a library folder deleted while a move puts another
// instance into that folder: the deletion waits for the move (the order
// lock), so the folder, no longer empty, stays.
TEST(DeleteInstance, TheLastInstanceOfAFolderWaitsForAMoveIntoIt) {
    Library lib;
    // With the trash off the folder is removed for good, which keeps this test to the order of the
    // two operations.
    lib.set_trash(false);
    lib.make_folder("Last", "Last");
    lib.make_folder("Mover", "Mover");
    const auto last = scanned(lib, "Last");
    const auto mover = scanned(lib, "Mover");
    const auto folder =
        lib.run(lib.client().instance_group().create("Folder", 9, {db::instance_group::library_position.set(0)}).exec())->id;
    ASSERT_TRUE(lib.run(instance::move_instance(lib.manager(), last, {serde::kind<instance::MoveInstanceTargetKind::EndOfGroup>, GroupId{folder}})).ok());
    // The lambda captures nothing and is given what it needs as parameters. Those live in the
    // coroutine's frame, while captures live in the lambda object, which can be gone before the
    // coroutine has ended.
    lib.run([](Library& l, InstanceId last, InstanceId mover, std::int32_t folder) -> rt::Task<void> {
        auto m = l.manager();
        auto order = co_await m->index_lock.lock();  // as a move holds it
        std::optional<Result<void>> deleted;
        rt::TaskGroup group;
        // Here the rule matters most: this lambda object is destroyed at the end of the statement,
        // while the spawned task runs on. The pointer to deleted stays valid because the outer
        // coroutine waits for the group before it returns.
        group.spawn([](instance::InstanceManagerRef m, InstanceId id, std::optional<Result<void>>* out) -> rt::Task<void> {
            auto deleting = instance::_delete_instance(m, id);
            out->emplace(co_await std::move(deleting));
        }(m, last, &deleted));
        auto pause = rt::sleep(std::chrono::milliseconds(200));
        // Gives the deletion time to get as far as the lock. Checked at once, it would look
        // unfinished even if it did not wait for anything.
        co_await std::move(pause);
        EXPECT_FALSE(deleted) << "the deletion did not wait for the move";
        // The move's own write: the other instance joins the folder.
        auto moving = l.client().instance().update(db::instance::id.equals(mover.value),
                                                   {db::instance::group_id.set(folder), db::instance::index.set(1)});
        auto moved = co_await moving.exec();
        EXPECT_TRUE(moved.ok());
        // Must come before the wait for the group: the deletion needs this lock to end, so waiting
        // for it with the lock still held would never finish.
        order.unlock();
        co_await group.wait();
        EXPECT_TRUE(deleted && deleted->ok());
    }(lib, last, mover, folder));
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "Last"));
    // The folder was empty but for Last when the deletion was asked for, and held Mover by the
    // time it got the lock. Its survival shows that the members are counted under the lock and not
    // before.
    EXPECT_TRUE(lib.run(lib.client().instance_group().find_unique(db::instance_group::id.equals(folder)).exec()).value());
    EXPECT_EQ(lib.row(mover.value).group_id, folder);
}

TEST(DeleteInstance, RunningInstanceIsRefusedAndKeepsItsLock) {
    Library lib;
    lib.set_trash(false);
    lib.make_folder("Busy", "Busy Pack");
    lib.make_folder("Idle", "Idle");
    const auto busy = scanned(lib, "Busy");
    const auto idle = scanned(lib, "Idle");
    // Planted by hand, with no process behind it; the refusal goes by the state stored in the
    // entry.
    lib.registry()->at(busy).data()->state =
        domain::LaunchState{serde::kind<domain::LaunchStateKind::Running>, domain::LaunchRunning{}};
    // Kept in a local for the whole test, so the entry for this id exists before the refused
    // deletion, and the check further down can tell whether the refusal threw it away.
    auto held = lib.manager()->op_lock(busy);
    lib.drain_events();

    auto events = delete_and_collect(lib, busy, "instance.deleteInstanceFailed");
    // An empty list would make events.back() below undefined, so the test has to stop here if no
    // event came.
    ASSERT_FALSE(events.empty());
    const std::string expected_error =
        "Instance " + std::to_string(busy.value) + " cannot be deleted while it is preparing or running; stop it first";
    Json payload = {{"instanceId", busy.value}, {"instanceName", "Busy Pack"}, {"error", expected_error}};
    // The event is its key, a space and the payload as JSON. Building the expected text through
    // Json as well keeps the order of the members and the escaping equal on both sides.
    EXPECT_EQ(events.back(), "instance.deleteInstanceFailed " + payload.dump());
    EXPECT_EQ(lib.registry()->at(busy).data()->state.kind(), domain::LaunchStateKind::Running);
    EXPECT_TRUE(fs::exists(lib.root / "instances" / "Busy"));
    EXPECT_TRUE(lib.manager()->has_op_lock(busy));

    // Unknown id: a null name.
    events = delete_and_collect(lib, InstanceId{4242}, "instance.deleteInstanceFailed");
    // With no entry there is no name to report, so the payload carries null and not an empty text.
    Json unknown = {{"instanceId", 4242}, {"instanceName", nullptr}, {"error", "attempted to use invalid InstanceId 4242"}};
    EXPECT_EQ(events.back(), "instance.deleteInstanceFailed " + unknown.dump());

    // Trash off: removed for good, the default group stays.
    ASSERT_TRUE(lib.run(instance::_delete_instance(lib.manager(), idle)).ok());
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "Idle"));
    // Shows that the setting was followed: gone from the instances folder alone would be just as
    // true of a move to the trash.
    EXPECT_FALSE(fs::exists(platform::trash_directory() / "files" / "Idle"));
    // Only the default group is left. It had the deleted instance as a member, but it is not
    // removed along with its instances as an ordinary folder can be.
    EXPECT_EQ(lib.run(instance::list_groups(lib.manager()))->size(), 1u);
}

// Each operation that moves, deletes or re-versions an instance, tried while
// work the user started holds the instance: refused with InstanceBusyError,
// and nothing of the instance changed.
TEST(InstanceChanges, AreRefusedWhileWorkRunsOnTheInstance) {
    using W = instance::InstanceWork;
    Library lib;
    lib.set_trash(false);
    lib.make_folder("Busy", "Busy");
    const auto id = scanned(lib, "Busy");
    const fs::path dir = lib.root / "instances" / "Busy";
    // The pack is set in memory only and not stored in instance.json. So an operation that wrote
    // the configuration before it was refused would change the file, and the comparison with
    // config_before would show it.
    lib.registry()->at(id).data()->config.modpack =
        domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}}, false};
    const std::string config_before = read_file(dir / "instance.json");
    auto mgr = lib.manager();

    const auto busy = [](const Error& e) { return e.find<instance::InstanceBusyError>() != nullptr; };
    struct Operation {
        const char* name;
        std::function<std::optional<Error>()> run;  // the error, none when it went through
        // Set for the duplication alone: an export and a copy both only read the folder and may
        // run together, while a launch and a content install write to it and refuse the copy.
        bool allowed_during_export = false;
    };
    // The operations answer with results of different types. This reduces each to its error or
    // nothing, so one table can hold them all.
    const auto failure = [](auto result) -> std::optional<Error> {
        if (result.ok()) return std::nullopt;
        return result.error();
    };
    const std::vector<Operation> operations = {
        {"rename", [&] {
             instance::InstanceUpdate u{.instance = id};
             // Asks for a name other than that of the folder, so the rename would have to move it;
             // the shortpath check below would catch that.
             u.name = "Elsewhere";
             return failure(lib.run(instance::update_instance(mgr, u)));
         }},
        {"game version", [&] {
             instance::InstanceUpdate u{.instance = id};
             u.version = "1.19.2";
             return failure(lib.run(instance::update_instance(mgr, u)));
         }},
        {"pack change", [&] {
             const domain::Modpack other{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "w"}};
             return failure(lib.run(instance::change_modpack(mgr, id, other)));
         }},
        {"reinstall", [&] { return failure(lib.run(instance::reinstall_modpack(mgr, id))); }},
        {"deletion", [&] { return failure(lib.run(instance::_delete_instance(mgr, id))); }},
        {"duplication", [&]() -> std::optional<Error> {
             auto copied = lib.run(instance::duplicate_instance(mgr, id, "Copy"));
             // The copy made during the export is deleted again at once, so that the list of
             // folders at the end holds Busy alone.
             if (copied.ok()) (void)lib.run(instance::_delete_instance(mgr, *copied));
             return failure(std::move(copied));
         }, true},
    };
    for (const W held : {W::Launch, W::ContentInstall, W::Export}) {
        // The lease lives for one turn of the loop and is released at its end, so the three kinds
        // of work are tried one after the other and never together.
        auto lease = lib.run(mgr->leases.hold(id, held));
        ASSERT_TRUE(lease.ok());
        for (const auto& op : operations) {
            const std::string label = std::string(op.name) + " during work " + std::to_string(static_cast<int>(held));
            const auto error = op.run();
            if (held == W::Export && op.allowed_during_export) {
                // The message reads the error although there may be none. That is fine, as gtest
                // evaluates the streamed part only when the expectation has failed.
                EXPECT_FALSE(error) << label << ": " << error->display_chain();
                continue;
            }
            ASSERT_TRUE(error) << label << " went through";
            EXPECT_TRUE(busy(*error)) << label << ": " << error->display_chain();
            // Together these four checks say that a refusal comes before any effect: the file, the
            // setup marker, the folder name and the launch state are as they were.
            EXPECT_EQ(read_file(dir / "instance.json"), config_before) << label;
            EXPECT_FALSE(fs::exists(dir / ".setup")) << label;
            EXPECT_EQ(lib.registry()->at(id).shortpath.str(), "Busy") << label;
            EXPECT_EQ(lib.registry()->at(id).data()->state.kind(), domain::LaunchStateKind::Inactive) << label;
        }
    }
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(lib.root / "instances")) folders.insert(e.path().filename().string());
    // Catches what the checks of the instance itself cannot see, such as a half-made copy or a
    // renamed folder left beside it.
    EXPECT_EQ(folders, std::set<std::string>{"Busy"});
    EXPECT_TRUE(lib.manager()->leases.idle(id));
}

// A rename that meets brief work on the folder (the content cache's scan)
// waits for it, then moves the folder.
TEST(InstanceChanges, ARenameWaitsForBriefWorkOnTheFolder) {
    Library lib;
    lib.make_folder("Scanned", "Scanned");
    const auto id = scanned(lib, "Scanned");
    const auto instances = lib.root / "instances";
    lib.runtime.block_on([](Library& l, InstanceId i, fs::path instances) -> rt::Task<void> {
        auto scanning = l.manager()->leases.hold(i, instance::InstanceWork::Brief);
        auto scan = co_await std::move(scanning);
        // Two layers with separate meanings: the optional is empty while the update still runs,
        // and the result inside it tells whether the update went through.
        std::optional<Result<std::optional<domain::VisualTaskId>>> renamed;
        rt::TaskGroup group;
        group.spawn([](instance::InstanceManagerRef m, InstanceId i, auto* out) -> rt::Task<void> {
            instance::InstanceUpdate u{.instance = i};
            u.name = "Moved";
            auto updating = instance::update_instance(m, u);
            out->emplace(co_await std::move(updating));
        }(l.manager(), i, &renamed));
        auto pause = rt::sleep(std::chrono::milliseconds(200));
        // The rename needs time to reach the lease it waits for, otherwise the next check would
        // prove nothing. The check of the old path then shows that no file was moved ahead of the
        // lease.
        co_await std::move(pause);
        EXPECT_FALSE(renamed) << "the rename did not wait for the scan";
        EXPECT_TRUE(fs::exists(instances / "Scanned" / "instance.json"));
        // The rename waits for this lease, so it has to be released before the group is waited
        // for, or both would wait for ever.
        scan->release();
        co_await group.wait();
        EXPECT_TRUE(renamed && renamed->ok());
        EXPECT_TRUE(fs::exists(instances / "Moved" / "instance.json"));
    }(lib, id, instances));
    EXPECT_EQ(lib.registry()->at(id).shortpath.str(), "Moved");
}

TEST(Playtime, AddsSecondsAndRewritesTheFile) {
    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    // Set in the entry only, while the file still has its old value. The 160 read back from disk
    // below therefore shows that the file is written from the configuration in memory: 100 and the
    // 60 added.
    lib.registry()->at(id).data()->config.seconds_played = 100;
    const auto updated_at = lib.registry()->at(id).data()->config.updated_at;
    lib.drain_events();
    ASSERT_TRUE(lib.run(instance::update_playtime(lib.manager(), id, 60)).ok());
    const auto& cfg = lib.registry()->at(id).data()->config;
    EXPECT_EQ(cfg.seconds_played, 160u);
    EXPECT_TRUE(cfg.last_played);
    // Playing sets last_played but is not an edit, so updated_at has to stay what it was before
    // the call.
    EXPECT_EQ(cfg.updated_at, updated_at);
    auto on_disk = instance::schema::parse_instance_config(read_file(lib.root / "instances" / "P" / "instance.json"));
    EXPECT_EQ(on_disk->seconds_played, 160u);
    // One event for the details and none for the list of instances, so adding playtime does not
    // cause the whole list to be fetched again.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getInstanceDetails " + std::to_string(id.value)}));
    EXPECT_EQ(lib.run(instance::update_playtime(lib.manager(), InstanceId{7}, 1)).error().display(),
              "attempted to use invalid InstanceId 7");
}

// Adds one minute at a time, so there are many separate chances for another writer to come in
// between. The results are dropped because the total at the end shows any loss.
rt::Task<void> play(instance::InstanceManagerRef m, InstanceId id, int minutes) {
    for (int i = 0; i < minutes; ++i) (void)co_await instance::update_playtime(m, id, 60);
}
rt::Task<void> edit(instance::InstanceManagerRef m, InstanceId id, int times) {
    // Each round changes only the notes, yet the whole configuration is stored with it. That is
    // how an edit which started from an older copy could put back an older playtime.
    for (int i = 0; i < times; ++i) {
        instance::InstanceUpdate u{.instance = id};
        u.notes = "edit " + std::to_string(i);
        (void)co_await instance::update_instance(m, std::move(u));
    }
}

TEST(Playtime, NoIncrementIsLostToAConcurrentUpdate) {
    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    lib.runtime.block_on([](Library& l, InstanceId i) -> rt::Task<void> {
        rt::TaskGroup group;
        // Both tasks run on the same instance and go on side by side until the group is done.
        // Twenty steps of 60 seconds make the 1200 expected below.
        group.spawn(play(l.manager(), i, 20));
        group.spawn(edit(l.manager(), i, 20));
        co_await group.wait();
    }(lib, id));
    EXPECT_EQ(lib.registry()->at(id).data()->config.seconds_played, 1200u);
    auto on_disk = instance::schema::parse_instance_config(read_file(lib.root / "instances" / "P" / "instance.json"));
    EXPECT_EQ(on_disk->seconds_played, 1200u);
    // The edits must not be lost either: they run from 0 to 19 in order, so the last one stored is
    // "edit 19".
    EXPECT_EQ(on_disk->notes, "edit 19");
}

// A preparation that answers as it is told.
struct FixedPreparation final : instance::Preparation {
    explicit FixedPreparation(std::optional<domain::VisualTaskId> task) : task(task) {}
    // Answers at once and does no work: neither the launch state nor the setup marker is touched.
    // What the test finds there afterwards comes from the update itself.
    rt::Task<Result<domain::VisualTaskId>> start(AppHandle, InstanceId) const override {
        if (task) co_return *task;
        co_return Error::msg("cannot prepare an instance that is already being prepared");
    }
    std::optional<domain::VisualTaskId> task;
};

// A version change stands whatever its preparation does: it is answered with
// the preparation that runs (the one it started, or one that began meanwhile
// and prepares the stored version too), or without a task, the setup marker
// leaving the preparation to the next launch.
TEST(UpdateInstance, AVersionChangeIsStoredWhetherOrNotItsPreparationStarts) {
    struct Case {
        const char* name;
        std::shared_ptr<const instance::Preparation> preparation;
        std::optional<domain::VisualTaskId> running;  // a preparation that began meanwhile
        std::optional<domain::VisualTaskId> answered;
    };
    // Each row reads as the preparation, one already running, and the answer. In the second the
    // start is refused while the entry says that task 77 is preparing, so 77 is the answer; in the
    // third nothing runs, so there is no task to name. A null preparation stands for a manager
    // that was given none.
    const std::vector<Case> cases = {
        {"started", std::make_shared<FixedPreparation>(5), std::nullopt, 5},
        {"another began meanwhile", std::make_shared<FixedPreparation>(std::nullopt), 77, 77},
        {"refused", std::make_shared<FixedPreparation>(std::nullopt), std::nullopt, std::nullopt},
        {"no preparation", nullptr, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new library for each case, since the launch state and the setup marker of one would
        // change the answer of the next.
        Library lib;
        const auto dir = lib.make_folder("Plain", "Plain");
        const auto id = scanned(lib, "Plain");
        lib.manager()->set_preparation(c.preparation);
        // Has to be set before the update, which looks at this state when its own preparation does
        // not start.
        if (c.running) lib.registry()->at(id).data()->state = domain::LaunchState::preparing(*c.running);
        instance::InstanceUpdate version{.instance = id};
        version.version = "1.20.1";
        auto task = lib.run(instance::update_instance(lib.manager(), version));
        ASSERT_TRUE(task.ok()) << c.name << ": " << task.error().display_chain();
        // Compares optionals, so a missing task is an expected answer here and not an error; that
        // the update itself succeeded was checked above.
        EXPECT_EQ(*task, c.answered) << c.name;
        const auto& stored = lib.registry()->at(id).data()->config.game_configuration.version;
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->get<domain::GameVersionKind::Standard>().release, "1.20.1") << c.name;
        EXPECT_NE(read_file(dir / "instance.json").find("1.20.1"), std::string::npos) << c.name;
        // Expected in each case, also where a preparation started, because the fixed one never
        // finishes anything. The marker is what makes the next launch prepare the new version.
        EXPECT_TRUE(fs::exists(dir / ".setup")) << c.name;
    }
}

TEST(UpdateInstance, NamesFoldersIconsAndVersions) {
    Library lib;
    const auto instances = lib.root / "instances";
    lib.make_folder("My_Pack", "My:Pack");
    const auto id = scanned(lib, "My_Pack");
    lib.drain_events();

    // Saving without a name change keeps the folder, even though name and folder differ.
    instance::InstanceUpdate notes{.instance = id};
    // A patch with only the notes set. The name is My:Pack and the folder My_Pack, so an update
    // that compared the two would take this for a rename and move the folder.
    notes.notes = "hello";
    ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), notes)).ok());
    EXPECT_TRUE(fs::exists(instances / "My_Pack"));
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getInstanceDetails " + std::to_string(id.value)}));

    // A real rename moves the folder and the row.
    fs::create_directories(instances / "Renamed");
    // The empty directory made above already takes the wanted folder name. So the folder becomes
    // Renamed1, while the name the user sees stays Renamed.
    instance::InstanceUpdate rename{.instance = id};
    rename.name = "Renamed";
    ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), rename)).ok());
    EXPECT_EQ(lib.registry()->at(id).shortpath.str(), "Renamed1");
    EXPECT_TRUE(fs::exists(instances / "Renamed1" / "instance.json"));
    EXPECT_EQ(lib.row(id.value).name, "Renamed");
    EXPECT_EQ(lib.row(id.value).shortpath, "Renamed1");

    // Icons: a staged one is written with a revision, an unsafe name is refused.
    lib.runtime.block_on(instance::set_loaded_icon(lib.manager(), instance::StagedIcon{"icon.png", {1, 2, 3}}));
    instance::InstanceUpdate icon{.instance = id};
    // The patch carries no picture, only the wish to use the staged one. The icon therefore has to
    // be staged before the update is run.
    icon.use_loaded_icon = true;
    ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), icon)).ok());
    EXPECT_EQ(lib.registry()->at(id).data()->icon_revision, 2u);
    auto read_icon = lib.run(instance::instance_icon(lib.manager(), id));
    ASSERT_TRUE(read_icon.ok() && *read_icon);
    EXPECT_EQ((*read_icon)->second, (std::vector<std::uint8_t>{1, 2, 3}));
    // The staged icon is used up by the update that took it. The inner value of the lock is the
    // staged icon, and it has to be empty now.
    EXPECT_FALSE(**lib.manager()->loaded_icon.try_lock());
    lib.runtime.block_on(instance::set_loaded_icon(lib.manager(), instance::StagedIcon{"../escape.png", {1}}));
    EXPECT_FALSE(lib.run(instance::update_instance(lib.manager(), icon)).ok());
    // Seen from the instance's folder, the name ../escape.png leads to this place, one level up.
    // The check shows that the refusal came before anything was written.
    EXPECT_FALSE(fs::exists(instances / "escape.png"));
    EXPECT_TRUE(**lib.manager()->loaded_icon.try_lock()) << "a refused update gives the staged icon back";
    instance::InstanceUpdate reset{.instance = id};
    reset.use_loaded_icon = false;
    ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), reset)).ok());
    EXPECT_FALSE(lib.registry()->at(id).data()->icon_revision);
    // Going back to the default icon clears the revision and leaves the picture in the folder, so
    // removing that file must not be taken for part of a reset.
    EXPECT_TRUE(fs::exists(instances / "Renamed1" / "icon.png"));

    // A mod loader needs a standard version; a version starts the preparation.
    instance::InstanceUpdate loader{.instance = id};
    // The instance has no game version yet, so there is nothing this loader could be attached to
    // and the update is refused.
    loader.modloader = domain::ModLoader{domain::ModLoaderType::Forge, "1"};
    EXPECT_EQ(lib.run(instance::update_instance(lib.manager(), loader)).error().display(), "custom versions are not yet supported");
    // The preparation is a visual task of its own; without a metadata service it fails.
    lib.app->install(std::make_shared<minecraft::MinecraftManager>("http://127.0.0.1:9/", "http://127.0.0.1:9/"));
    instance::InstanceUpdate version{.instance = id};
    version.version = "1.20.1";
    // Version and loader come in one patch, so the loader is accepted here although the same kind
    // of change was refused above: the version it needs arrives with it.
    version.modloader = domain::ModLoader{domain::ModLoaderType::Fabric, "0.15"};
    auto task = lib.run(instance::update_instance(lib.manager(), version));
    ASSERT_TRUE(task.ok()) << task.error().display();
    ASSERT_TRUE(*task);
    EXPECT_TRUE(fs::exists(instances / "Renamed1" / ".setup"));
    // The preparation runs on after the update has answered. Waiting for its failure keeps it from
    // running beside the steps below, and shows that it fails on its own without taking the stored
    // version with it.
    const auto preparation = wait_failed(lib, **task);
    ASSERT_TRUE(preparation);
    EXPECT_TRUE(std::holds_alternative<domain::ProgressFailed>(preparation->progress));

    // A loader without a version clears the loaders instead of failing.
    instance::InstanceUpdate unversioned{.instance = id};
    // An empty loader version asks for no loader. The instance has Fabric from the step before, so
    // the empty list below shows a removal and not just an unchanged state.
    unversioned.modloader = domain::ModLoader{domain::ModLoaderType::Forge, ""};
    auto cleared = lib.run(instance::update_instance(lib.manager(), unversioned));
    ASSERT_TRUE(cleared.ok()) << cleared.error().display();
    const auto& version_now = lib.registry()->at(id).data()->config.game_configuration.version;
    ASSERT_TRUE(version_now);
    EXPECT_TRUE(version_now->get<domain::GameVersionKind::Standard>().modloaders.empty());
    // This update may have started a preparation of its own, which is waited for in the same way,
    // if there is one.
    if (*cleared) wait_failed(lib, **cleared);

    // A locked flag without a pack changes nothing; null unlinks the pack.
    lib.registry()->at(id).data()->config.modpack =
        domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}}, false};
    instance::InstanceUpdate lock{.instance = id};
    // The member is an optional inside an optional: the outer one says whether the patch touches
    // it, the inner one is the value, where empty stands for null. Here both are filled, so the
    // pack is locked.
    lock.modpack_locked = std::optional<bool>(true);
    ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), lock)).ok());
    EXPECT_TRUE(lib.registry()->at(id).data()->config.modpack->locked);
    // The inner optional is empty but the outer one is filled, so this is an explicit null and
    // takes the link to the pack away. Assigning std::nullopt would empty the outer one and change
    // nothing.
    lock.modpack_locked = std::optional<bool>();
    ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), lock)).ok());
    EXPECT_FALSE(lib.registry()->at(id).data()->config.modpack);
}

// Each member of the patch that sets its namesake in the configuration, set
// and cleared in turn, reaches instance.json and, where they show it, the details.
TEST(UpdateInstance, EachPlainMemberReachesTheFileAndTheDetails) {
    using U = instance::InstanceUpdate;
    struct Case {
        const char* member;
        std::function<void(U&)> set;
        Json expected;  // the member's value afterwards, in the domain's JSON form
    };
    // Gives the optional a type, which fills the outer optional of a member that can be null. The
    // clearing cases assign a typed empty optional for the same reason, since a bare std::nullopt
    // would leave the member out of the patch.
    const auto text = [](std::string_view t) { return std::optional<std::string>(std::string(t)); };
    const domain::GameResolution resolution{serde::kind<domain::GameResolutionKind::Custom>, domain::Resolution{1280, 720}};
    const domain::JavaOverride java{serde::kind<domain::JavaOverrideKind::Path>, text("/opt/java")};
    const domain::ModSources sources{{{domain::ModChannel::Beta, true}}, {domain::ModPlatform::Curseforge}};
    // The order counts: each clearing case follows the one that set the same member, so null is a
    // real change and not the value the instance started with.
    const std::vector<Case> cases = {
        {"name", [](U& u) { u.name = "Renamed"; }, "Renamed"},
        {"notes", [](U& u) { u.notes = "some notes"; }, "some notes"},
        {"pre_launch_hook", [&](U& u) { u.pre_launch_hook = text("echo pre"); }, "echo pre"},
        {"pre_launch_hook", [](U& u) { u.pre_launch_hook = std::optional<std::string>(); }, nullptr},
        {"post_exit_hook", [&](U& u) { u.post_exit_hook = text("echo post"); }, "echo post"},
        {"post_exit_hook", [](U& u) { u.post_exit_hook = std::optional<std::string>(); }, nullptr},
        {"wrapper_command", [&](U& u) { u.wrapper_command = text("gamemoderun"); }, "gamemoderun"},
        {"wrapper_command", [](U& u) { u.wrapper_command = std::optional<std::string>(); }, nullptr},
        {"mod_sources", [&](U& u) { u.mod_sources = std::optional(sources); }, serde::to_json(sources)},
        {"mod_sources", [](U& u) { u.mod_sources = std::optional<domain::ModSources>(); }, nullptr},
        {"global_java_args", [](U& u) { u.global_java_args = false; }, false},
        {"extra_java_args", [&](U& u) { u.extra_java_args = text("-Xss2m"); }, "-Xss2m"},
        {"extra_java_args", [](U& u) { u.extra_java_args = std::optional<std::string>(); }, nullptr},
        {"memory", [](U& u) { u.memory = std::optional(domain::MemoryRange{512, 2048}); },
         serde::to_json(domain::MemoryRange{512, 2048})},
        {"memory", [](U& u) { u.memory = std::optional<domain::MemoryRange>(); }, nullptr},
        {"game_resolution", [&](U& u) { u.game_resolution = std::optional(resolution); }, serde::to_json(resolution)},
        {"game_resolution", [](U& u) { u.game_resolution = std::optional<domain::GameResolution>(); }, nullptr},
        {"java_override", [&](U& u) { u.java_override = std::optional(java); }, serde::to_json(java)},
        {"java_override", [](U& u) { u.java_override = std::optional<domain::JavaOverride>(); }, nullptr},
    };
    // The members with rules of their own (NamesFoldersIconsAndVersions), and the instance's id.
    const std::set<std::string> apart = {"instance", "use_loaded_icon", "version", "modloader", "modpack_locked"};
    std::set<std::string> named;
    for (const auto& c : cases) named.insert(c.member);
    // Goes over the described public members of the patch. The sum has to be exactly 1: a new
    // member in neither set gives 0 and fails, and one listed in both gives 2.
    boost::mp11::mp_for_each<boost::describe::describe_members<U, boost::describe::mod_public>>([&](auto m) {
        EXPECT_TRUE(named.count(m.name) + apart.count(m.name) == 1) << m.name << " needs one case or a rule apart";
    });

    Library lib;
    lib.make_folder("Plain", "Plain");
    const auto id = scanned(lib, "Plain");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.expected.dump());
        // A fresh patch for each case, so an update contains only the member under test. The
        // instance itself is shared and keeps the effects of the cases before.
        U update{.instance = id};
        c.set(update);
        auto updated = lib.run(instance::update_instance(lib.manager(), update));
        ASSERT_TRUE(updated.ok()) << updated.error().display_chain();
        // Looked up again in each round, because the first case changes the name and moves the
        // folder with it.
        const auto dir = lib.root / "instances" / lib.registry()->at(id).shortpath.str();
        auto stored = instance::schema::parse_instance_config(read_file(dir / "instance.json"));
        ASSERT_TRUE(stored.ok()) << stored.error().display();
        const Json file = serde::to_json(*stored);
        // Some members are stored at the top level of the file and others inside
        // game_configuration. The member's own name decides where to look, so a table row need not
        // say it.
        const Json& where = file.contains(c.member) ? file : file["game_configuration"];
        EXPECT_EQ(where.at(c.member), c.expected);
        auto details = lib.run(instance::instance_details(lib.manager(), id));
        ASSERT_TRUE(details.ok()) << details.error().display();
        const Json shown = serde::to_json(*details);
        // The details do not show this member, so for it the check of the file is all there is.
        if (std::string_view(c.member) != "mod_sources") {
            EXPECT_EQ(shown.at(c.member), c.expected);
        }
    }
}

TEST(InstanceIcon, TheUiIsGivenAnImageWithAHeaderSafeName) {
    Library lib;
    lib.make_folder("Pack", "Pack");
    const auto id = scanned(lib, "Pack");
    // The eight bytes of the PNG signature and eleven that are no picture data, 19 in all. That
    // this is served shows the format is recognised by how the file starts and not by decoding it.
    const std::string png("\x89PNG\r\n\x1a\nimage-bytes", 19);
    struct Case {
        std::string name;
        std::string bytes;
        const char* refusal;  // none: served
    } cases[] = {
        {"icon.png", png, nullptr},
        {"icon \xc3\xa9\t.png", png, nullptr},
        {"icon.png", "not an image", "File is not a recognised image format"},
        {"icon\x01.png", png, "failed to parse header value"},
        {"icon\x7f.png", png, "failed to parse header value"},
    };
    // A space, a tab and a letter outside ASCII may stand in the name, while the control
    // characters 0x01 and 0x7f may not. The third case has a good name and fails by its content,
    // so the two rules are tested apart.
    for (const auto& c : cases) {
        instance::StagedIcon staged{c.name, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())};
        lib.runtime.block_on(instance::set_loaded_icon(lib.manager(), std::move(staged)));
        instance::InstanceUpdate update{.instance = id};
        update.use_loaded_icon = true;
        // Storing succeeds in each case, also for those that cannot be served. The refusal
        // therefore belongs to instance_icon_image and not to the update.
        ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), update)).ok()) << c.name;
        auto served = lib.run(instance::instance_icon_image(lib.manager(), id));
        if (c.refusal) {
            // Stops before the error is read, since a result that went through has none.
            ASSERT_FALSE(served.ok()) << c.name;
            EXPECT_EQ(served.error().display(), c.refusal) << c.name;
        } else {
            ASSERT_TRUE(served.ok() && *served) << c.name;
            EXPECT_EQ((*served)->first, c.name);
            EXPECT_EQ(std::string((*served)->second.begin(), (*served)->second.end()), c.bytes);
        }
        // The stored icon itself is read whatever it holds.
        EXPECT_TRUE(lib.run(instance::instance_icon(lib.manager(), id)).ok()) << c.name;
    }
    instance::InstanceUpdate reset{.instance = id};
    reset.use_loaded_icon = false;
    ASSERT_TRUE(lib.run(instance::update_instance(lib.manager(), reset)).ok());
    auto none = lib.run(instance::instance_icon_image(lib.manager(), id));
    // An instance without an icon is a success with nothing in it. Only an icon that exists but
    // cannot be served is an error.
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
}

TEST(ModpackUpdates, FirstListedFileOrVersion) {
    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    // A reference into the registry entry: the pack is set through it, and the results of the
    // checks are read through it without looking the id up again.
    auto& data = *lib.registry()->at(id).data();
    EXPECT_EQ(lib.run(instance::check_curseforge_modpack_updates(lib.manager(), id)).error().display(),
              "Instance is not a curseforge modpack");
    // Of the two numbers the second is the installed file, 10; the lists of file ids below are
    // compared with it.
    data.config.modpack = domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{1, 10}}};
    // Without the platform clients the check fails and reports nothing.
    lib.app->install(std::make_shared<modplatforms::ModplatformsManager>());
    auto unchecked = lib.run(instance::check_curseforge_modpack_updates(lib.manager(), id));
    ASSERT_FALSE(unchecked.ok());
    EXPECT_TRUE(is_not_available(unchecked.error()));
    EXPECT_EQ(unchecked.error().display(), "the CurseForge client is not available");
    // A check that failed leaves the answer unset, which is not the same as false: unset means not
    // known, false means that no update was found.
    EXPECT_FALSE(data.curseforge_update);

    struct Platforms : modplatforms::ModplatformsManager {
        std::vector<std::uint32_t> files;
        rt::Task<Result<std::vector<std::uint32_t>>> curseforge_file_ids(AppHandle, std::uint32_t) override {
            co_return files;
        }
    };
    // The test keeps a pointer of its own to the manager it installs, so it can change the listed
    // files between checks without installing another.
    auto platforms = std::make_shared<Platforms>();
    lib.app->install(std::shared_ptr<modplatforms::ModplatformsManager>(platforms));
    auto* files = &platforms->files;
    struct Case {
        std::vector<std::uint32_t> listed;
        bool update;
    };
    // Only the first listed id counts. With 10 in front the pack is up to date, with 11 in front
    // there is an update although 10 is still listed, and an empty list means that there is none
    // to offer.
    for (const auto& c : std::vector<Case>{{{10, 9}, false}, {{11, 10}, true}, {{}, false}}) {
        *files = c.listed;
        ASSERT_TRUE(lib.run(instance::check_curseforge_modpack_updates(lib.manager(), id)).ok());
        EXPECT_EQ(data.curseforge_update, c.update);
    }
    // The checks above were for the other platform and must not have touched this answer.
    EXPECT_FALSE(data.modrinth_update);
    EXPECT_EQ(lib.run(instance::check_modrinth_modpack_updates(lib.manager(), id)).error().display(), "Instance is not a modrinth modpack");
}

// A pass that asks for a check unless one is recent finds the start-up check
// still waiting for the platform: one request, not two.
TEST(ModpackUpdates, ACheckStillOutCountsAsRecent) {
    Library lib;
    lib.make_folder("P", "P");
    const auto id = scanned(lib, "P");
    lib.registry()->at(id).data()->config.modpack =
        domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{1, 10}}};
    struct Held : modplatforms::ModplatformsManager {
        // Atomic because the test's own coroutine reads it while the check, which runs as a
        // separate task, counts it up.
        std::atomic<int> calls{0};
        rt::Notify answer;
        rt::Task<Result<std::vector<std::uint32_t>>> curseforge_file_ids(AppHandle, std::uint32_t) override {
            // Counted before the wait, so the test can tell that a request has gone out while its
            // answer is still held back.
            ++calls;
            co_await answer.notified();
            co_return std::vector<std::uint32_t>{11, 10};
        }
    };
    auto platforms = std::make_shared<Held>();
    lib.app->install(std::shared_ptr<modplatforms::ModplatformsManager>(platforms));
    auto body = [&]() -> rt::Task<void> {
        // The first check has to run by itself while this coroutine goes on, hence the handle. The
        // loop below waits until its request has really reached the platform, or the second check
        // could come first.
        rt::JoinHandle<Result<void>> first(instance::check_curseforge_modpack_updates(lib.manager(), id));
        while (platforms->calls == 0) co_await rt::sleep(std::chrono::milliseconds(1));
        // The interval lets this check be skipped when another was made within the last minute. If
        // it did send a request, that would wait for an answer which is given only further down,
        // so the test would hang here instead of failing.
        auto second = instance::check_curseforge_modpack_updates(lib.manager(), id, std::chrono::minutes(1));
        EXPECT_TRUE((co_await std::move(second)).ok());
        EXPECT_EQ(platforms->calls, 1);
        // Lets the one waiting request go on; the first check then has to end well, unharmed by
        // the one that was skipped.
        platforms->answer.notify_one();
        EXPECT_TRUE((co_await first.join()).ok());
        // A pass the user asks for always asks.
        platforms->answer.notify_one();
        // No interval is given, so the check made just now does not count. Its answer was
        // signalled beforehand, and the test relies on the signal being kept until the request
        // waits for it.
        auto asked = instance::check_curseforge_modpack_updates(lib.manager(), id);
        EXPECT_TRUE((co_await std::move(asked)).ok());
        EXPECT_EQ(platforms->calls, 2);
    };
    lib.run(body());
    // The held answer lists 11 before the installed 10, so an update has to be noted.
    EXPECT_EQ(lib.registry()->at(id).data()->curseforge_update, true);
}

}  // namespace
}  // namespace tarnel::instance_test

namespace tarnel::instance_test {
namespace {

TEST(ModpackInfo, FreshRowsStaleRowsAndFailedFetches) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // The limit itself no longer counts as fresh: a row exactly that old is stale, one a second
    // younger is not. Passing the time in makes the edge testable without a clock that moves.
    EXPECT_FALSE(instance::modpack_row_is_fresh(now - instance::kModpackInfoFreshness, now));
    EXPECT_TRUE(instance::modpack_row_is_fresh(now - instance::kModpackInfoFreshness + seconds(1), now));

    Library lib;
    lib.make_folder("P", "P");
    // The folder was made without a pack, so the first question below is about an instance that
    // has none, and it has to be answered before any manager is installed.
    const auto id = scanned(lib, "P");
    // Without a pack nothing is asked.
    EXPECT_FALSE(*lib.run(instance::get_modpack_info(lib.manager(), id)));
    lib.registry()->at(id).data()->config.modpack = domain::ModpackInfo{
        domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{1, 2}}};

    // Without the platform clients a missing row cannot be fetched.
    lib.app->install(std::make_shared<modplatforms::ModplatformsManager>());
    auto unavailable = lib.run(instance::get_modpack_info(lib.manager(), id));
    ASSERT_FALSE(unavailable.ok());
    // The error keeps its kind on the way up, so a caller can tell a missing client from a fetch
    // that went wrong.
    EXPECT_TRUE(is_not_available(unavailable.error()));

    // A cacher that stores the pack row and its logo, as the platform cachers do.
    struct Cacher : metadata::MetaCacheManager {
        bool fail = false;
        int fetches = 0;
        rt::Task<Result<metadata::FetchedModpack>> fetch_modpack_metadata(AppHandle app, domain::Modpack, bool) override {
            // Counted before the failure is decided, so a fetch that fails counts too. The tests
            // of the stale row rely on that.
            ++fetches;
            if (fail) co_return Error::msg("platform down");
            namespace cpi = db::curse_forge_modpack_image_cache;
            // An upsert, because a stale row is still in the table when its pack is fetched again,
            // and a plain create would meet the row with the same ids.
            auto row = app->db_client->curse_forge_modpack_cache().upsert(
                {.project_id = 1, .file_id = 2, .modpack_name = "Pack", .version_name = "Pack 1.2", .url_slug = "pack"});
            // A failed write ends the fetch with its error, so the texts below are returned only
            // when the row that has to repeat them is stored.
            CO_TRY(auto written, co_await row.exec());
            (void)written;
            const repos::Bytes png{0x89, 'P', 'N', 'G'};
            auto logo = app->db_client->curse_forge_modpack_image_cache().upsert(
                {.project_id = 1, .file_id = 2, .url = "https://logo", .data = png}, {cpi::data.set(png)});
            CO_TRY(auto stored, co_await logo.exec());
            (void)stored;
            // The same three texts as in the row, and true because the logo was stored. They have
            // to agree, as the next question is answered from the rows and compared with the same
            // facts.
            co_return metadata::FetchedModpack{"Pack", "Pack 1.2", "pack", true};
        }
    };
    auto cacher = std::make_shared<Cacher>();
    lib.app->install(std::shared_ptr<metadata::MetaCacheManager>(cacher));

    // A fetch answers with what it stored; the row answers later with the same texts.
    const instance::FEInstanceModpackInfo facts{"Pack", "Pack 1.2", "pack", true};
    EXPECT_EQ(**lib.run(instance::get_modpack_info(lib.manager(), id)), facts);
    // The second question finds the row that the first one stored. The count of one fetch shows
    // it, since the answer alone would look the same either way.
    EXPECT_EQ(**lib.run(instance::get_modpack_info(lib.manager(), id)), facts);
    EXPECT_EQ(cacher->fetches, 1);

    // A stale row is fetched again; when that fails, the stale row answers.
    auto age = lib.client()._raw_execute("UPDATE CurseForgeModpackCache SET updatedAt = updatedAt - 604800000");
    // The row is made old in the table, so no time has to pass. Its texts stay, which is why the
    // answer below can still equal the facts.
    ASSERT_TRUE(lib.run(std::move(age)).ok());
    cacher->fail = true;
    EXPECT_EQ(**lib.run(instance::get_modpack_info(lib.manager(), id)), facts);
    // The answer is the same as before, so only the count shows that a fetch was tried and failed
    // before the stale row was used.
    EXPECT_EQ(cacher->fetches, 2);
    // No row and a failed fetch: the fetch's error.
    auto clear = lib.client()._raw_execute("DELETE FROM CurseForgeModpackCache");
    ASSERT_TRUE(lib.run(std::move(clear)).ok());
    // The cacher still fails from the step before. With the row gone there is nothing to fall back
    // on, and its error comes through unchanged.
    EXPECT_EQ(lib.run(instance::get_modpack_info(lib.manager(), id)).error().display(), "platform down");
    EXPECT_EQ(lib.run(instance::get_modpack_info(lib.manager(), InstanceId{42})).error().display(),
              "attempted to use invalid InstanceId 42");

    // A fresh row of a pack that has no logo row: no image.
    ASSERT_TRUE(lib.run(lib.client().modrinth_modpack_cache().create(
                            {.project_id = "P", .version_id = "V", .modpack_name = "MR Pack", .version_name = "1.0",
                             .url_slug = "mr-pack"}).exec()).ok());
    // The ids have to match those of the row just created, as the row is found by them. The
    // failing cacher is still installed, so an answer here also shows that a fresh row is used
    // without a fetch.
    lib.registry()->at(id).data()->config.modpack = domain::ModpackInfo{
        domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P", "V"}}};
    EXPECT_EQ(**lib.run(instance::get_modpack_info(lib.manager(), id)),
              (instance::FEInstanceModpackInfo{"MR Pack", "1.0", "mr-pack", false}));
}

}  // namespace
}  // namespace tarnel::instance_test

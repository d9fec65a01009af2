/*
 * Checks how instance folder names are cleaned, cut and made unique, and how instances and folders
 * are ordered in the library. Two numbers carry that order: index ranks an instance inside its
 * group, while library_position ranks default-group instances and folders together at the root.
 * Tests that touch the database or disk build a new Library, so numbers start from a known state.
 * They seed rows through Rows or the manager functions, run one operation to completion with
 * lib.run, then read the rows, registry or events back. The default group must be requested before
 * its id can be used to seed or add instances.
 */
#include "tarnel_app/managers/instance/LibraryOrder.hpp"

#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceFolder.hpp"
#include "tarnel_app/managers/instance/tests/RegistryFixture.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::instance_test {
namespace {

using repos::SortOrder;

// Rows made directly, for the numeric cases.
struct Rows {
    // These rows go straight to the database client, so nothing renumbers neighbours and a test
    // gets exactly the indexes and positions it asks for, gaps included.
    Library& lib;
    // Shared by both helpers, so group numbers and instance names stay distinct as long as a test
    // keeps to one Rows object per Library.
    int next = 0;

    // Passing nullopt leaves library_position unset, which is different from position 0, a real
    // place at the root.
    std::int32_t group(std::optional<std::int32_t> position) {
        std::vector<db::instance_group::SetParam> opt;
        if (position) opt.push_back(db::instance_group::library_position.set(*position));
        auto q = lib.client().instance_group().create("folder", 100 + next++, std::move(opt));
        return lib.run(q.exec())->id;
    }
    // The index is stored as given, negative values included. The position is meant for
    // default-group rows; instances inside folders are created without one.
    std::int32_t instance(std::int32_t group, std::int32_t index, std::optional<std::int32_t> position = std::nullopt) {
        std::vector<db::instance::SetParam> opt;
        if (position) opt.push_back(db::instance::library_position.set(*position));
        const std::string name = "i" + std::to_string(next++);
        auto q = lib.client().instance().create(name, name, index, db::instance_group::id.equals(group), std::move(opt));
        return lib.run(q.exec())->id;
    }
};

TEST(FolderNames, Sanitize) {
    // Trimming comes before the reserved-name check, so "  con  " ends as "_con". A reserved name
    // counts only as the whole name: "con.txt" and "com10" pass unchanged. Of a run of dots only
    // the first and last are replaced, so "..." gives "_._". Trimming covers Unicode blanks too,
    // here the ideographic and no-break spaces, and a name of blanks alone becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b:c*d", "a_b_c_d"},   {"what?", "what_"},     {"x|y", "x_y"},       {"CON", "_CON"},
        {"Con", "_Con"},          {"aux", "_aux"},        {"LPT9", "_LPT9"},    {"clock$", "_clock$"},
        {"com0", "com0"},         {"com10", "com10"},     {"con.txt", "con.txt"}, {"  con  ", "_con"},
        {".minecraft", "_minecraft"}, {"name.", "name_"}, {"~", "_"},           {"...", "_._"},
        {"..x..", "_.x._"},       {"  a  b  ", "a  b"},   {"\xE3\x80\x80" "x\xC2\xA0", "x"}, {"   ", ""},
        {"<>\\^\"", "_____"},     {"#!é", "#!é"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(instance::sanitize_name(in), out) << in;
}

TEST(FolderNames, NextFolderAndLimits) {
    Library lib;
    const auto instances = lib.root / "instances";
    // next_folder returns a pair: the folder name and its full path. It only proposes them and
    // creates nothing on disk, so asking twice gives the same answer until the test makes the
    // directory itself.
    auto name_of = [&](const std::string& n) { return instance::next_folder(instances, n); };
    EXPECT_EQ(name_of("My Pack")->first.str(), "My Pack");
    fs::create_directories(instances / "My Pack");
    EXPECT_EQ(name_of("My Pack")->first.str(), "My Pack1");
    std::ofstream(instances / "Pack") << "x";  // a plain file takes the name too
    // Leaves 5 as the single gap. Pack is a file and Pack1 to Pack4 exist, so the search stops at
    // Pack5. Once that is filled too, the plain name plus suffixes 1 to 999 make up the 1000
    // failed attempts.
    for (int i = 1; i <= 999; ++i)
        if (i != 5) fs::create_directories(instances / ("Pack" + std::to_string(i)));
    EXPECT_EQ(name_of("Pack")->first.str(), "Pack5");
    fs::create_directories(instances / "Pack5");
    EXPECT_EQ(name_of("Pack").error().display(), "Unable to create a unique folder name after 1000 attempts");
    // The unnamed check looks at the raw input: "" is refused, while three spaces pass it and
    // become empty only after cleaning.
    EXPECT_EQ(name_of("").error().display(), "Attempted to find an instance directory name for an unnamed instance");
    EXPECT_EQ(name_of("   ")->first.str(), "1");  // the empty candidate names `instances` itself

    // One path component stays within 255 bytes, with room for a numeric suffix.
    EXPECT_EQ(name_of(std::string(4000, 'a'))->first.str().size(), instance::kMaxFolderNameBytes);
    // Combined emoji (family: four people joined by zero-width joiners, 25 bytes) are never split.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    // Twenty families are 500 bytes. Ten take 250, and an eleventh would reach 275, over the 255
    // limit, so the cut falls back to a whole family and leaves no dangling joiner.
    std::string many;
    for (int i = 0; i < 20; ++i) many += family;
    EXPECT_EQ(instance::truncate_name(many, "/r"), many.substr(0, 10 * family.size()));
    // The path budget counts the folder twice when it has no trailing separator.
    EXPECT_EQ(instance::truncate_name(std::string(100, 'b'), fs::path(std::string(2040, 'd'))).size(), 10u);

    fs::remove_all(instances);
    EXPECT_EQ(name_of("My:Pack")->first.str(), "My_Pack");
    // A fresh runtime has no `instances` folder yet: the name is cut all the same.
    auto fresh = name_of(std::string(4000, 'a'));
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->first.str().size(), instance::kMaxFolderNameBytes);
    EXPECT_EQ(fresh->second, instances / fresh->first.str());
    // This works only because the calls above did not create the directory; a file cannot be
    // opened for writing where a directory stands.
    std::ofstream(instances) << "blocking";
    EXPECT_EQ(name_of("x").error().display(), "VXL instances path is not a directory. Please move the file blocking it.");
}

// Writes through a reference, so the slot must outlive the task. The results vector below has its
// final size before any task starts and is not resized.
rt::Task<void> ask_default_group(instance::InstanceManagerRef m, Result<GroupId>& slot) { slot = co_await instance::get_default_group(m); }

TEST(Groups, DefaultGroupIsCreatedOnceEvenWhenAskedTwiceAtOnce) {
    Library lib;
    EXPECT_TRUE(lib.run(instance::list_groups(lib.manager()))->empty());
    // Both slots start as errors, so a task that never ran fails the assertion instead of passing
    // unnoticed.
    std::vector<Result<GroupId>> results(2, Result<GroupId>(Error::msg("not run")));
    // The lambda captures nothing and takes its state as parameters, because a coroutine's
    // captures live in the lambda object and not in the coroutine frame. Both tasks are spawned
    // before the wait, so the two requests can overlap.
    lib.runtime.block_on([](Library& l, std::vector<Result<GroupId>>& out) -> rt::Task<void> {
        rt::TaskGroup group;
        for (auto& slot : out) group.spawn(ask_default_group(l.manager(), slot));
        co_await group.wait();
    }(lib, results));
    ASSERT_TRUE(results[0].ok() && results[1].ok());
    EXPECT_EQ(*results[0], *results[1]);
    auto groups = lib.run(instance::list_groups(lib.manager()));
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].name, instance::kDefaultGroupName);
    EXPECT_FALSE((*groups)[0].library_position);
    EXPECT_EQ(lib.run(instance::get_default_group(lib.manager())).value(), *results[0]);
    // The index comes with a guard, which the binding keeps alive to the end of the test.
    auto [guard, index] = lib.run(instance::next_group_index(lib.manager())).value();
    EXPECT_EQ(index, 1);
}

// A recorded default group that is gone (deleted by another program) is made
// again and recorded, instead of refusing every new instance.
TEST(Groups, AMissingDefaultGroupIsMadeAgain) {
    Library lib;
    // Points the settings row at group 999, which this new library does not hold.
    auto q = lib.client().app_configuration().update(db::app_configuration::id.equals(0),
                                                     {db::app_configuration::default_instance_group.set(999)});
    ASSERT_TRUE(lib.run(q.exec()).ok());
    auto made = lib.run(instance::get_default_group(lib.manager()));
    ASSERT_TRUE(made.ok()) << made.error().display();
    EXPECT_NE(made->value, 999);
    auto settings = lib.run(lib.client().app_configuration().find_unique(db::app_configuration::id.equals(0)).exec());
    ASSERT_TRUE(settings.ok() && *settings);
    EXPECT_EQ((*settings)->default_instance_group, made->value);
    // Proves the remade group is usable as well as recorded: an instance can be added to it.
    auto added = lib.run(instance::add_instance(lib.manager(), "x", rt_path::FolderName::literal("x"), *made));
    EXPECT_TRUE(added.ok()) << added.error().display();
}

TEST(AddInstance, IndexesAndRootPositions) {
    Library lib;
    Rows rows{lib};
    const auto D = lib.run(instance::get_default_group(lib.manager()))->value;
    // Empty library: index 0, position 0.
    auto first = lib.run(instance::add_instance(lib.manager(), "First", rt_path::FolderName::literal("first"), GroupId{D}));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(lib.row(first->value).index, 0);
    EXPECT_EQ(lib.row(first->value).library_position, 0);
    // Removes the first row so that the minimums below come only from the rows seeded next.
    auto q = lib.client().instance().delete_(db::instance::id.equals(first->value));
    ASSERT_TRUE(lib.run(q.exec()).ok());

    // Default group with indexes up to 4 and root positions 3..7, folders at 0 and 1.
    for (int i = 0; i <= 4; ++i) rows.instance(D, i, 3 + i);
    rows.group(0);
    const auto folder = rows.group(1);
    // A new instance goes in front. The lowest index in the group is 0, giving -1. The lowest root
    // position is also 0, but it belongs to a folder; looking at instances alone would give 3 - 1
    // = 2.
    auto root_add = lib.run(instance::add_instance(lib.manager(), "Root", rt_path::FolderName::literal("root"), GroupId{D}));
    EXPECT_EQ(lib.row(root_add->value).index, -1);
    EXPECT_EQ(lib.row(root_add->value).library_position, -1);

    for (int i = -2; i <= 5; ++i) rows.instance(folder, i);
    // Indexes may run below zero: the lowest is -2, so the new one gets -3. Instances inside a
    // folder have no root position.
    auto in_folder = lib.run(instance::add_instance(lib.manager(), "In", rt_path::FolderName::literal("in"), GroupId{folder}));
    EXPECT_EQ(lib.row(in_folder->value).index, -3);
    EXPECT_FALSE(lib.row(in_folder->value).library_position);

    const auto empty = rows.group(4);
    auto in_empty = lib.run(instance::add_instance(lib.manager(), "E", rt_path::FolderName::literal("e"), GroupId{empty}));
    EXPECT_EQ(lib.row(in_empty->value).index, 0);
}

TEST(AddInstance, StaleRowOfTheSameFolderGivesWay) {
    Library lib;
    const auto D = lib.run(instance::get_default_group(lib.manager()))->value;
    auto first = lib.run(instance::add_instance(lib.manager(), "First", rt_path::FolderName::literal("first"), GroupId{D}));
    {
        // The inner block releases the write guard before add_instance runs, since that call has
        // to drop an entry from the same registry.
        auto registry = lib.run(lib.manager()->instances.write());
        registry->emplace(*first, instance::Instance{rt_path::FolderName::literal("first"), instance::InstanceData{}});
    }
    auto again = lib.run(instance::add_instance(lib.manager(), "Again", rt_path::FolderName::literal("first"), GroupId{D}));
    ASSERT_TRUE(again.ok());
    // A higher id shows that a new row was inserted and the old one was not reused.
    EXPECT_GT(again->value, first->value);
    auto gone = lib.client().instance().find_unique(db::instance::id.equals(first->value));
    EXPECT_FALSE(*lib.run(gone.exec()));
    // The stale registry entry no longer points at the folder the new instance owns.
    EXPECT_FALSE(lib.registry()->contains(*first));
}

TEST(AddInstance, RootPositionBelowTheLowestFolder) {
    Library lib;
    Rows rows{lib};
    const auto D = lib.run(instance::get_default_group(lib.manager()))->value;
    // This instance has no root position and so does not count towards the minimum. The folder at
    // 4 is the lowest root item, which puts the new instance at 3.
    rows.instance(D, 0);
    rows.group(4);
    auto added = lib.run(instance::add_instance(lib.manager(), "x", rt_path::FolderName::literal("x"), GroupId{D}));
    EXPECT_EQ(lib.row(added->value).library_position, 3);
}

// The expected list follows the original row order, not the resulting display order. In "down",
// row 1 moves before row 3, so the group reads 0, 2, 1, 3, 4: row 1 now has index 2 and row 2 has
// index 1.
struct MoveCase {
    const char* name;
    std::vector<std::int32_t> indexes;  // of the group's rows, in order
    int moving;                         // position in `indexes`
    int before;                         // target row position, or -1 for the end of the group
    std::vector<std::int32_t> expected;
};

TEST(MoveInstance, WithinOneGroup) {
    const std::vector<MoveCase> cases = {
        {"down", {0, 1, 2, 3, 4}, 1, 3, {0, 2, 1, 3, 4}},
        {"up", {0, 1, 2, 3, 4}, 3, 1, {0, 2, 3, 1, 4}},
        {"to the end", {0, 1, 2, 3, 4}, 1, -1, {0, 4, 1, 2, 3}},
        {"before itself", {0, 1, 2}, 1, 1, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        Library lib;
        Rows rows{lib};
        ASSERT_TRUE(lib.run(instance::get_default_group(lib.manager())).ok());
        const auto g = rows.group(0);
        std::vector<std::int32_t> ids;
        for (auto i : c.indexes) ids.push_back(rows.instance(g, i));
        // Discards earlier events so that the check at the end of the loop sees only those of the
        // move.
        lib.drain_events();
        instance::MoveInstanceTarget target = c.before < 0
                                        ? instance::MoveInstanceTarget{serde::kind<instance::MoveInstanceTargetKind::EndOfGroup>, GroupId{g}}
                                        : instance::MoveInstanceTarget{serde::kind<instance::MoveInstanceTargetKind::BeforeInstance>,
                                                             InstanceId{ids[c.before]}};
        ASSERT_TRUE(lib.run(instance::move_instance(lib.manager(), InstanceId{ids[c.moving]}, target)).ok()) << c.name;
        std::vector<std::int32_t> got;
        for (auto id : ids) got.push_back(lib.row(id).index);
        EXPECT_EQ(got, c.expected) << c.name;
        // Moving an instance before itself succeeds but changes nothing, so listeners are not told
        // to reload.
        if (c.moving == c.before) { EXPECT_TRUE(lib.drain_events().empty()); }
    }
}

TEST(MoveInstance, AcrossTheRootAndFolders) {
    Library lib;
    Rows rows{lib};
    const auto D = lib.run(instance::get_default_group(lib.manager()))->value;
    auto& m = lib;
    // The root starts as a 3, b 4, folder 5, c 6, other 7. Both kinds of row share one numbering,
    // so a move can shift instances and folders alike.
    const auto a = rows.instance(D, 0, 3), b = rows.instance(D, 1, 4), c = rows.instance(D, 2, 6);
    const auto folder = rows.group(5), other = rows.group(7);
    const auto f1 = rows.instance(folder, 0), f2 = rows.instance(folder, 1);
    // Reads through the found row without a check, so it suits only groups that still exist; the
    // dissolved folder is looked up separately below.
    auto group_pos = [&](std::int32_t id) {
        auto q = m.client().instance_group().find_unique(db::instance_group::id.equals(id));
        return (*m.run(q.exec()))->library_position;
    };

    // Before a folder at 5: takes 5; the folder and every root item from 5 up move up.
    ASSERT_TRUE(m.run(instance::move_instance(m.manager(), InstanceId{a}, {serde::kind<instance::MoveInstanceTargetKind::BeforeGroup>, GroupId{folder}})).ok());
    EXPECT_EQ(m.row(a).library_position, 5);
    EXPECT_EQ(group_pos(folder), 6);
    // The slot a left at 3 stays open. Closing it would have brought c back to 6.
    EXPECT_EQ(m.row(c).library_position, 7);
    EXPECT_EQ(group_pos(other), 8);

    // The default group has no root position of its own.
    auto refused = m.run(instance::move_instance(m.manager(), InstanceId{b}, {serde::kind<instance::MoveInstanceTargetKind::BeforeGroup>, GroupId{D}}));
    EXPECT_EQ(refused.error().display(), "Target folder has no libraryPosition");

    // Into a folder: the root closes the gap and the default group's indexes above shift down.
    m.drain_events();
    ASSERT_TRUE(m.run(instance::move_instance(m.manager(), InstanceId{b}, {serde::kind<instance::MoveInstanceTargetKind::BeginningOfGroup>, GroupId{other}})).ok());
    EXPECT_FALSE(m.row(b).library_position);
    EXPECT_EQ(m.row(b).index, 0);
    EXPECT_EQ(m.row(c).library_position, 6);
    // c started at index 2 and reaches 0 over two moves, as a and then b gave up their places
    // ahead of it.
    EXPECT_EQ(m.row(c).index, 0);
    // A folder holding a single instance is left standing here; dissolving follows from moving an
    // instance out, not in.
    EXPECT_EQ(group_pos(other), 7);

    // Moving one of two out of a folder dissolves it: the other goes to the end of the root.
    m.drain_events();
    ASSERT_TRUE(m.run(instance::move_instance(m.manager(), InstanceId{f1}, {serde::kind<instance::MoveInstanceTargetKind::EndOfGroup>, GroupId{D}})).ok());
    EXPECT_EQ(m.row(f1).group_id, D);
    EXPECT_EQ(m.row(f2).group_id, D);
    // The moved instance is placed first and the leftover one after it, so f2 ends up behind f1.
    EXPECT_GT(*m.row(f2).library_position, *m.row(f1).library_position);
    auto gone = m.client().instance_group().find_unique(db::instance_group::id.equals(folder));
    EXPECT_FALSE(*m.run(gone.exec()));
    // One pair of events belongs to the move of f1, the next to that of f2, and the last getGroups
    // to the removal of the empty folder.
    EXPECT_EQ(m.drain_events(), (std::vector<std::string>{"instance.getGroups", "instance.getAllInstances",
                                                          "instance.getGroups", "instance.getAllInstances",
                                                          "instance.getGroups"}));
    auto missing = m.run(instance::move_instance(m.manager(), InstanceId{9999}, {serde::kind<instance::MoveInstanceTargetKind::EndOfGroup>, GroupId{D}}));
    EXPECT_EQ(missing.error().display(), "InstanceId is not in database, this should never happen");
}

}  // namespace
}  // namespace tarnel::instance_test

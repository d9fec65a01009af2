#include "tarnel_app/managers/instance/Library.hpp"

#include <future>
#include <set>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_app/managers/instance/tests/RegistryFixture.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::instance_test {
namespace {

using namespace std::chrono_literals;

// A library of `n` scanned instances named i0..i<n-1>; yields their ids by name order.
std::vector<InstanceId> populate_library(Library& lib, int n) {
    lib.set_trash(false);
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < n; ++i) lib.make_folder("i" + std::to_string(i), "i" + std::to_string(i));
#pragma GCC diagnostic pop
    EXPECT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    std::vector<InstanceId> out(static_cast<std::size_t>(n));
    for (const auto& [id, entry] : *lib.registry()) out[std::stoul(entry.shortpath.str().substr(1))] = id;
    return out;
}

void forget_default_group(Library& lib) {
    auto q = lib.client().app_configuration().update(db::app_configuration::id.equals(0),
                                                     {db::app_configuration::default_instance_group.set(std::nullopt)});
    ASSERT_TRUE(lib.run(q.exec()).ok());
}

// Runs `task` on the library's runtime; a task that never ends (a lock
// waiting on itself or on a peer) fails the test instead of hanging it.
template <class T>
T finish_or_abort(Library& lib, rt::Task<T> task) {
    auto done = std::async(std::launch::async, [&] { return lib.run(std::move(task)); });
    if (done.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "the library operations never finished: a lock waits on itself or on a peer";
        std::abort();
    }
    return done.get();
}

std::int32_t make_group_row(Library& lib, const std::string& name, std::int32_t position) {
    auto q = lib.client().instance_group().create(name, 50 + position, {db::instance_group::library_position.set(position)});
    return lib.run(q.exec())->id;
}

void move_into_group(Library& lib, InstanceId id, std::int32_t group) {
    instance::MoveInstanceTarget to{serde::kind<instance::MoveInstanceTargetKind::EndOfGroup>, GroupId{group}};
    ASSERT_TRUE(lib.run(instance::move_instance(lib.manager(), id, std::move(to))).ok());
}

// A folder whose row cannot be written is skipped; the folders after it are
// still registered.
TEST(LibraryScan, AFolderThatCannotBeRegisteredDoesNotHideTheOthers) {
    Library lib;
    for (const char* name : {"a", "b", "c"}) lib.make_folder(name, name);
    auto refuse = lib.client()._raw_execute(
        "CREATE TRIGGER refuse_b BEFORE INSERT ON \"Instance\" WHEN NEW.shortpath = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(lib.run(std::move(refuse)).ok());

    ASSERT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    std::set<std::string> registered;
    for (const auto& [id, entry] : *lib.registry()) registered.insert(entry.shortpath.str());
    EXPECT_EQ(registered, (std::set<std::string>{"a", "c"}));
}

// Folders a creation placed before its row (marked as not yet recorded): one
// that no row names was left by a kill and goes; one that a row names keeps
// its files and loses the marker. An unmarked folder without a row is
// registered, as always.
TEST(LibraryScan, FoldersLeftBeforeTheirRowAreSettled) {
    Library lib;
    for (const char* name : {"left", "recorded", "dropped"}) {
        lib.make_folder(name, name);
        testing::put_file(lib.root / "instances" / name / "instance" / "options.txt", "x");
    }
    for (const char* name : {"left", "recorded"})
        testing::put_file(lib.root / "instances" / name / std::string(domain::kPendingRowMarkerName), "");
    auto group = lib.run(instance::get_default_group(lib.manager()));
    ASSERT_TRUE(group.ok());
    auto row = lib.client().instance().create("recorded", "recorded", 0, db::instance_group::id.equals(group->value));
    ASSERT_TRUE(lib.run(row.exec()).ok());

    ASSERT_TRUE(lib.run(instance::scan_instances(lib.manager())).ok());
    std::set<std::string> registered;
    for (const auto& [id, entry] : *lib.registry()) registered.insert(entry.shortpath.str());
    EXPECT_EQ(registered, (std::set<std::string>{"recorded", "dropped"}));
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "left"));
    EXPECT_TRUE(fs::exists(lib.root / "instances" / "recorded" / "instance" / "options.txt"));
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "recorded" / std::string(domain::kPendingRowMarkerName)));
    EXPECT_EQ(*lib.run(lib.client().instance().count({}).exec()), 2);
}

// A folder deletion that finds no default group recorded creates one while it
// holds the order lock; the creation must not wait for that same lock.
TEST(LibraryLocks, DeletingAFolderWithoutARecordedDefaultGroupCreatesOne) {
    Library lib;
    const auto ids = populate_library(lib, 3);
    const auto f = make_group_row(lib, "Folder", 10);
    move_into_group(lib, ids[0], f);
    move_into_group(lib, ids[1], f);
    forget_default_group(lib);

    auto deleted = finish_or_abort(lib, instance::delete_group(lib.manager(), GroupId{f}));
    ASSERT_TRUE(deleted.ok()) << deleted.error().display_chain();
    const auto D = lib.run(instance::get_default_group(lib.manager()))->value;
    EXPECT_EQ(lib.row(ids[0].value).group_id, D);
    EXPECT_EQ(lib.row(ids[1].value).group_id, D);
    EXPECT_FALSE(lib.run(lib.client().instance_group().find_unique(db::instance_group::id.equals(f)).exec()).value());
}

// Deletions, arrangements, moves, favourites and folder creations at once, the
// default group made mid-way by whichever asks first: every one ends.
TEST(LibraryLocks, ConcurrentLibraryChangesNeverWaitOnEachOther) {
    for (int round = 0; round < 5; ++round) {
        Library lib;
        const auto ids = populate_library(lib, 8);
        const auto f = make_group_row(lib, "Folder", 20);
        move_into_group(lib, ids[6], f);
        move_into_group(lib, ids[7], f);
        forget_default_group(lib);

        finish_or_abort(lib, [](Library& l, std::vector<InstanceId> ids, std::int32_t f) -> rt::Task<int> {
            auto m = l.manager();
            rt::TaskGroup group;
            auto drop = [](rt::Task<Result<void>> t) -> rt::Task<void> { (void)co_await std::move(t); };
            auto drop_id = [](rt::Task<Result<GroupId>> t) -> rt::Task<void> { (void)co_await std::move(t); };
            group.spawn(drop(instance::_delete_instance(m, ids[0])));
            group.spawn(drop(instance::arrange_library(m, instance::LibrarySortCriteria::Name)));
            group.spawn(drop(instance::_delete_instance(m, ids[1])));
            group.spawn(drop(instance::arrange_group(m, GroupId{f}, instance::LibrarySortCriteria::MostPlayed)));
            group.spawn(drop(instance::set_favorite(m, ids[2], true)));
            group.spawn(drop(instance::delete_group(m, GroupId{f})));
            group.spawn(drop_id(instance::create_folder_from_instances(m, {ids[3], ids[4]}, std::nullopt)));
            group.spawn(drop(instance::_delete_instance(m, ids[5])));
            group.spawn(drop(instance::arrange_library(m, instance::LibrarySortCriteria::DateCreated)));
            co_await group.wait();
            co_return 0;
        }(lib, ids, f));

        std::set<std::int32_t> listed;
        const auto groups = lib.run(instance::list_groups(lib.manager())).value();
        for (const auto& g : groups)
            for (const auto& i : g.instances) listed.insert(i.id.value);
        EXPECT_EQ(listed, (std::set<std::int32_t>{ids[2].value, ids[3].value, ids[4].value, ids[6].value, ids[7].value}))
            << "round " << round;
        EXPECT_TRUE(lib.registry()->at(ids[2]).data()->favorite);
    }
}

TEST(LibraryGroups, TheDefaultGroupIsNeverDeleted) {
    Library lib;
    const auto ids = populate_library(lib, 1);
    const auto D = lib.run(instance::get_default_group(lib.manager())).value();
    for (auto* op : {&instance::delete_group, &instance::delete_group_with_instances}) {
        auto refused = lib.run((*op)(lib.manager(), D));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), "The default group cannot be deleted");
    }
    EXPECT_EQ(lib.run(instance::get_default_group(lib.manager())).value(), D);
    EXPECT_TRUE(lib.registry()->contains(ids[0]));
}

TEST(LibraryGroups, AFolderWithARunningInstanceIsKept) {
    Library lib;
    const auto ids = populate_library(lib, 2);
    const auto f = make_group_row(lib, "Folder", 5);
    move_into_group(lib, ids[0], f);
    move_into_group(lib, ids[1], f);
    lib.registry()->at(ids[1]).data()->state =
        domain::LaunchState{serde::kind<domain::LaunchStateKind::Running>, domain::LaunchRunning{}};
    lib.drain_events();
    auto refused = lib.run(instance::delete_group_with_instances(lib.manager(), GroupId{f}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Instance group cannot be deleted while instance " + std::to_string(ids[1].value) +
                                             " is preparing or running; stop it first");
    EXPECT_TRUE(lib.drain_events().empty());
    EXPECT_TRUE(fs::exists(lib.root / "instances" / "i0"));
    EXPECT_TRUE(lib.registry()->contains(ids[0]));

    // Stopped: the folder goes with both instances and their folders.
    lib.registry()->at(ids[1]).data()->state = domain::LaunchState::inactive();
    ASSERT_TRUE(lib.run(instance::delete_group_with_instances(lib.manager(), GroupId{f})).ok());
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "i0"));
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "i1"));
    EXPECT_TRUE(lib.registry()->empty());
    EXPECT_FALSE(lib.run(lib.client().instance_group().find_unique(db::instance_group::id.equals(f)).exec()).value());
}

// A move's shifts and its own row are one transaction: a failing statement leaves no shift behind.
TEST(LibraryGroups, AFailedGroupMoveLeavesNoPartialShift) {
    Library lib;
    const auto a = make_group_row(lib, "A", 1);
    const auto b = make_group_row(lib, "B", 2);
    const auto c = make_group_row(lib, "C", 3);
    // The renumbering writes groupIndex; a trigger makes the last write fail.
    auto trap = lib.client()._raw_execute(
        "CREATE TRIGGER refuse_b BEFORE UPDATE OF groupIndex ON InstanceGroup WHEN NEW.id = " + std::to_string(b) +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(lib.run(std::move(trap)).ok());
    instance::MoveGroupTarget to_front{serde::kind<instance::MoveGroupTargetKind::BeforeGroup>, GroupId{a}};
    auto moved = lib.run(instance::move_group(lib.manager(), GroupId{c}, std::move(to_front)));
    ASSERT_FALSE(moved.ok());
    for (auto [id, position] : {std::pair{a, 1}, {b, 2}, {c, 3}}) {
        auto row = lib.run(lib.client().instance_group().find_unique(db::instance_group::id.equals(id)).exec()).value();
        EXPECT_EQ(row->library_position, position) << id;
    }
}

TEST(LibrarySort, Criteria) {
    using C = instance::LibrarySortCriteria;
    const auto t = [](int s) { return std::optional(std::chrono::system_clock::time_point(std::chrono::seconds(s))); };
    const std::vector<instance::SortEntry> entries = {
        {InstanceId{7}, "beta", t(100), 30},  {InstanceId{3}, "Alpha", std::nullopt, 30},
        {InstanceId{5}, "b", std::nullopt, 0}, {InstanceId{9}, "A", t(200), 5},
        {InstanceId{4}, "Émile", std::nullopt, 0},
    };
    struct Case {
        C criteria;
        std::vector<std::int32_t> order;
    };
    const Case cases[] = {
        {C::Name, {9, 3, 5, 7, 4}},           // lower-cased, by code point: a, alpha, b, beta, émile
        {C::LastPlayed, {9, 7, 3, 5, 4}},     // played, latest first; then never played by name
        {C::MostPlayed, {3, 7, 9, 5, 4}},     // seconds, most first; equal: by name
        {C::DateCreated, {3, 4, 5, 7, 9}},    // by id
    };
    for (const auto& c : cases) {
        auto sorted = entries;
        instance::sort_entries(sorted, c.criteria);
        std::vector<std::int32_t> got;
        for (const auto& e : sorted) got.push_back(e.id.value);
        EXPECT_EQ(got, c.order) << static_cast<int>(c.criteria);
    }
}

// The favourite mark changes in memory only once the row took it.
TEST(LibraryFavorites, AFailedRowUpdateLeavesTheRegistryUnchanged) {
    Library lib;
    const auto ids = populate_library(lib, 1);
    auto trap = lib.client()._raw_execute(
        "CREATE TRIGGER refuse_favorite BEFORE UPDATE OF favorite ON Instance BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(lib.run(std::move(trap)).ok());
    lib.drain_events();
    auto marked = lib.run(instance::set_favorite(lib.manager(), ids[0], true));
    ASSERT_FALSE(marked.ok());
    EXPECT_FALSE(lib.registry()->at(ids[0]).data()->favorite);
    EXPECT_FALSE(lib.row(ids[0].value).favorite);
    EXPECT_TRUE(lib.drain_events().empty());
}

}  // namespace
}  // namespace tarnel::instance_test

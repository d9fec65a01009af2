// The query engine through the instance tables: filters, relation loads,
// assignments, batches, transactions and decoding, as tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos::test {
namespace {

namespace in = db::instance;
namespace ig = db::instance_group;
namespace mf = db::mod_file_cache;

// Runs typed queries against a real database that is seeded anew for each test, so a test may
// change or damage rows without touching the next one. SetUp starts the client and then inserts a
// small fixed set of groups, instances and files; the expected ids, counts and orders in the tests
// are worked out from those rows. Queries go through the client and are waited for with sync_,
// while raw SQL on the database file is used to seed, to damage rows and to check what was really
// committed.
class QueryEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the seed, which inserts into tables that must already exist. The
        // seeded names hold a literal % and _ for the text filters, and instances 1 and 3 have no
        // files, which the relation filters rely on.
        s_ = start(sync_, dir_.path());
        // Groups 1 "alpha" and 2 "beta" hold instances; 3 "empty" holds none.
        exec_sql(dir_.db(),
                 "INSERT INTO InstanceGroup (id, name, groupIndex, libraryPosition) VALUES "
                 "(1, 'alpha', 0, NULL), (2, 'beta', 1, 4), (3, 'empty', 2, 5);"
                 "INSERT INTO Instance (id, name, shortpath, favorite, \"index\", groupId, libraryPosition) VALUES "
                 "(1, 'Vanilla 100%', 'vanilla', 1, 2, 1, 0), (2, 'Modded_pack', 'modded', 0, 0, 1, 1),"
                 "(3, 'Other', 'other', 0, 1, 1, NULL), (4, 'Beta one', 'beta1', 1, 0, 2, NULL);"
                 "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('m', 1, x'01', x'02', 'fabric');"
                 "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES "
                 "('f1', 2, 'a.jar', 1, 1, 'm'), ('f2', 2, 'b.jar', 2, 0, 'm'), ('f3', 4, 'c.jar', 3, 1, 'm');");
    }
    db::instance::Actions instances() { return s_.client.instance(); }
    // Sorts the paths so that callers compare which rows matched, not their order. A failed query
    // is recorded as a test failure and gives an empty list, so the caller's loop over cases can
    // go on.
    std::vector<std::string> shortpaths(const Result<std::vector<in::Data>>& r) {
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        std::vector<std::string> out;
        if (r.ok())
            for (const auto& i : *r) out.push_back(i.shortpath);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Members are destroyed in reverse order, so the directory goes last, after the client that
    // has its database there.
    TempDir dir_;
    Sync sync_;
    Started s_;
};

TEST_F(QueryEngine, Filters) {
    struct Case {
        const char* name;
        std::vector<in::WhereParam> where;
        std::vector<std::string> want;
    };
    // Filters in one list must all hold: index is 2, 0, 1 and 0 for instances 1 to 4, so gte(1)
    // with lt(2) leaves "other". not_ negates the whole list, so it drops just "vanilla", the one
    // row that is both a favorite and in group 1. An empty in() matches nothing, while an empty
    // filter list matches everything. every() also holds for an instance without files, and
    // none({}) finds exactly those instances.
    const std::vector<Case> cases = {
        {"empty list matches all", {}, {"beta1", "modded", "other", "vanilla"}},
        {"two filters on one field", {in::index.gte(1), in::index.lt(2)}, {"other"}},
        {"equals nothing is NULL", {in::library_position.equals(std::nullopt)}, {"beta1", "other"}},
        {"not nothing is NOT NULL", {in::library_position.not_(std::nullopt)}, {"modded", "vanilla"}},
        {"not a value", {in::shortpath.not_("other")}, {"beta1", "modded", "vanilla"}},
        {"contains takes % literally", {in::name.contains("0%")}, {"vanilla"}},
        {"starts_with takes _ literally", {in::name.starts_with("Modded_")}, {"modded"}},
        {"starts_with is case sensitive", {in::name.starts_with("modded")}, {}},
        {"ends_with", {in::name.ends_with(" one")}, {"beta1"}},
        {"ends_with empty", {in::name.ends_with("")}, {"beta1", "modded", "other", "vanilla"}},
        {"in", {in::id.in({1, 4, 99})}, {"beta1", "vanilla"}},
        {"in empty", {in::id.in({})}, {}},
        {"not_in", {in::id.not_in({1, 2})}, {"beta1", "other"}},
        {"bool", {in::favorite.equals(true)}, {"beta1", "vanilla"}},
        {"or", {or_<in::Tag>({in::id.equals(1), in::id.equals(3)})}, {"other", "vanilla"}},
        {"not: not all hold", {not_<in::Tag>({in::favorite.equals(true), in::group_id.equals(1)})},
         {"beta1", "modded", "other"}},
        {"and inside or",
         {or_<in::Tag>({and_<in::Tag>({in::group_id.equals(1), in::index.equals(0)}), in::id.equals(4)})},
         {"beta1", "modded"}},
        {"group is", {in::group.is({ig::name.equals("beta")})}, {"beta1"}},
        {"group is_not", {in::group.is_not({ig::name.equals("beta")})}, {"modded", "other", "vanilla"}},
        {"mods some", {in::mods.some({mf::enabled.equals(false)})}, {"modded"}},
        {"mods every (vacuous for no mods)", {in::mods.every({mf::enabled.equals(true)})},
         {"beta1", "other", "vanilla"}},
        {"mods none", {in::mods.none({})}, {"other", "vanilla"}},
        {"unique key as condition", {in::shortpath.equals("modded")}, {"modded"}},
    };
    for (const auto& c : cases) EXPECT_EQ(shortpaths(sync_(instances().find_many(c.where))), c.want) << c.name;

    EXPECT_EQ(*sync_(instances().count({in::group_id.equals(1)})), 3);
    // Counts groups, not matching instances: alpha qualifies through "vanilla" and beta through
    // "beta1".
    EXPECT_EQ(*sync_(s_.client.instance_group().count({ig::instances.some({in::favorite.equals(true)})})), 2);
}

TEST_F(QueryEngine, OrderingAndPaging) {
    // Returns the ids in the order the query gave them, unlike shortpaths, which sorts. The
    // parameter is generic so that any chain of order, skip, take and cursor calls can be passed.
    auto names = [&](auto query) {
        std::vector<std::int32_t> ids;
        auto rows = sync_(query);
        for (const auto& i : *rows) ids.push_back(i.id);
        return ids;
    };
    // The first order_by leads and the second breaks ties: group 2 gives 4, then group 1 by index
    // 0, 1, 2 gives 2, 3, 1.
    EXPECT_EQ(names(instances().find_many({}).order_by(in::group_id.order(SortOrder::Desc)).order_by(
                  in::index.order(SortOrder::Asc))),
              (std::vector<std::int32_t>{4, 2, 3, 1}));
    // Skip applies before take: ids 1 to 4 lose the 1, and the next two are 2 and 3.
    EXPECT_EQ(names(instances().find_many({}).order_by(in::id.order(SortOrder::Asc)).skip(1).take(2)),
              (std::vector<std::int32_t>{2, 3}));
    // A cursor includes the row it names, so the page starts at 3 and not at 4.
    EXPECT_EQ(names(instances().find_many({}).order_by(in::id.order(SortOrder::Asc)).cursor(in::id.equals(3))),
              (std::vector<std::int32_t>{3, 4}));
    // Positions 0 and 1 are left once the NULLs are filtered out, and descending order puts
    // "modded" with 1 first.
    auto first = sync_(instances()
                           .find_first({in::library_position.not_(std::nullopt)})
                           .order_by(in::library_position.order(SortOrder::Desc)));
    EXPECT_EQ((*first)->shortpath, "modded");
    EXPECT_FALSE(*sync_(instances().find_first({in::name.equals("none")})));
}

TEST_F(QueryEngine, RelationLoads) {
    // Without a `with` the relation fields stay unset, which is different from loaded and empty.
    auto plain = sync_(instances().find_unique(in::id.equals(2)));
    ASSERT_TRUE(plain.ok() && *plain);
    EXPECT_FALSE((*plain)->group.has_value());
    EXPECT_FALSE((*plain)->mods.has_value());

    // The filter inside fetch narrows the loaded files, not the instance: b.jar is disabled and is
    // left out, while instance 2 is still found.
    auto loaded = sync_(instances()
                            .find_unique(in::id.equals(2))
                            .with(in::group.fetch())
                            .with(in::mods.fetch({mf::enabled.equals(true)})));
    // A reference into `loaded`, used again for the copy check at the end, so `loaded` has to stay
    // alive and unchanged until then.
    const auto& i = **loaded;
    ASSERT_TRUE(i.group && i.group->has_value());
    EXPECT_EQ((*i.group)->id, i.group_id);
    EXPECT_FALSE((*i.group)->instances.has_value());  // not asked for
    ASSERT_TRUE(i.mods);
    ASSERT_EQ(i.mods->size(), 1u);
    EXPECT_EQ(i.mods->front().filename, "a.jar");

    // Each level has its own order and limit. Sorting by group index puts alpha at 0 and the group
    // without instances at 2, and the checks below index by those places.
    auto groups = sync_(s_.client.instance_group()
                            .find_many({})
                            .order_by(ig::group_index.order(SortOrder::Asc))
                            .with(ig::instances.fetch().order_by(in::index.order(SortOrder::Asc)).with(
                                in::mods.fetch().take(1))));
    ASSERT_EQ(groups->size(), 3u);
    std::vector<std::string> order;
    for (const auto& inst : *(*groups)[0].instances) order.push_back(inst.shortpath);
    EXPECT_EQ(order, (std::vector<std::string>{"modded", "other", "vanilla"}));
    // "modded" comes first with index 0 and owns two files, so a size of 1 shows the limit at
    // work.
    EXPECT_EQ((*groups)[0].instances->front().mods->size(), 1u);  // take 1 per instance
    // A group without instances gets a loaded, empty list; an unset field would mean that the
    // relation was not asked for.
    ASSERT_TRUE((*groups)[2].instances.has_value());
    EXPECT_TRUE((*groups)[2].instances->empty());

    // A deep copy does not share the loaded records.
    auto copy = i;
    (*copy.group)->name = "changed";
    copy.mods->clear();
    // The copy was renamed and its file list cleared, so the original must still show "alpha" and
    // its one file.
    EXPECT_EQ((*i.group)->name, "alpha");
    EXPECT_EQ(i.mods->size(), 1u);
}

TEST_F(QueryEngine, WritesAndTheirErrors) {
    // The group is given as a unique filter to connect to, not as a bare id. Columns that are not
    // passed take their defaults, which the next checks read.
    auto created = sync_(instances().create("New", "new", 0, ig::id.equals(3)));
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_FALSE(created->favorite);
    EXPECT_FALSE(created->has_pack_update);
    EXPECT_FALSE(created->library_position);
    EXPECT_EQ(created->group_id, 3);

    struct Failure {
        const char* name;
        Result<in::Data> result;
        const char* code;
    };
    // The queries run while this array is built, in the order written, so "taken shortpath"
    // depends on the row "new" created above. Connecting to group 42 looks the group up and
    // reports not found, whereas setting group_id to 42 writes the bare number and is stopped by
    // the foreign key.
    const Failure failures[] = {
        {"missing group", sync_(instances().create("X", "x", 0, ig::id.equals(42))), QueryError::kNotFound},
        {"taken shortpath", sync_(instances().create("X", "new", 0, ig::id.equals(1))), QueryError::kUniqueViolation},
        {"update missing", sync_(instances().update(in::id.equals(99), {in::name.set("n")})), QueryError::kNotFound},
        {"delete missing", sync_(instances().delete_(in::id.equals(99))), QueryError::kNotFound},
        {"group id that does not exist", sync_(instances().update(in::id.equals(1), {in::group_id.set(42)})),
         QueryError::kForeignKeyViolation},
    };
    for (const auto& f : failures) {
        ASSERT_FALSE(f.result.ok()) << f.name;
        // The code is read from the typed error found inside the general one; the null check must
        // stop the test before q is used.
        const auto* q = f.result.error().find<QueryError>();
        ASSERT_NE(q, nullptr) << f.name;
        EXPECT_EQ(q->code(), std::optional<std::string>(f.code)) << f.name << ": " << f.result.error().display();
        // rfind with start 0 gives 0 only when the text begins with this prefix, so the wording
        // after the code is left open.
        EXPECT_EQ(f.result.error().display().rfind(std::string("Error executing query: ") + f.code + " - ", 0), 0u);
    }
    // Group 1 still holds three instances, and a group in use cannot be deleted.
    auto restricted = sync_(s_.client.instance_group().delete_(ig::id.equals(1)));
    EXPECT_FALSE(restricted.ok());
    // Four seeded rows plus "new": the refused creates and deletes changed nothing.
    EXPECT_EQ(*sync_(instances().count({})), 5);

    // In group 1 the indexes are 2, 0 and 1, so two rows pass gte(1). Instance 1 goes from 2 to
    // 12, which is read back below.
    EXPECT_EQ(*sync_(instances().update_many({in::group_id.equals(1), in::index.gte(1)}, {in::index.increment(10)})), 2);
    // Matching no row is a plain 0 for the _many calls, whereas update and delete_ on a missing
    // row fail with not found.
    EXPECT_EQ(*sync_(instances().update_many({in::name.equals("none")}, {in::index.set(0)})), 0);
    EXPECT_EQ(*sync_(instances().delete_many({in::name.equals("none")})), 0);
    auto moved = sync_(instances().find_unique(in::id.equals(1)));
    EXPECT_EQ((*moved)->index, 12);

    // Setting nullopt writes NULL, which is not the same as leaving the field out of the list.
    auto cleared = sync_(instances().update(in::id.equals(1), {in::library_position.set(std::nullopt)}));
    EXPECT_FALSE(cleared->library_position);
    // The id filter is needed because other instances have a NULL position too.
    EXPECT_EQ(shortpaths(sync_(instances().find_many({in::library_position.equals(std::nullopt), in::id.equals(1)}))),
              std::vector<std::string>{"vanilla"});
    // The database does the arithmetic on the stored value: beta's position 4 times 3 is 12.
    auto mult = sync_(s_.client.instance_group().update(ig::id.equals(2), {ig::library_position.multiply(3)}));
    EXPECT_EQ(mult->library_position, 12);
}

TEST_F(QueryEngine, ToManyConnectDisconnectAndSet) {
    auto groups = s_.client.instance_group();
    // Connecting from the group's side rewrites the instances' group id, so 1 and 2 leave group 1,
    // and group 3 goes from none to two.
    ASSERT_TRUE(sync_(groups.update(ig::id.equals(3), {ig::instances.connect({in::id.equals(1), in::id.equals(2)})})).ok());
    EXPECT_EQ(*sync_(instances().count({in::group_id.equals(3)})), 2);
    // Setting group 2's list first clears "beta1", which cannot be without a group (NOT NULL).
    EXPECT_FALSE(sync_(groups.update(ig::id.equals(2), {ig::instances.set({in::shortpath.equals("other")})})).ok());
    EXPECT_EQ(*sync_(instances().count({in::group_id.equals(2)})), 1);  // rolled back
    // One unknown id fails the whole update, and the two instances connected earlier stay where
    // they are.
    auto missing = sync_(groups.update(ig::id.equals(3), {ig::instances.connect({in::id.equals(77)})}));
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(*sync_(instances().count({in::group_id.equals(3)})), 2);
}

TEST_F(QueryEngine, Batches) {
    std::vector<Update<in::Tag>> updates;
    // Ids are deliberately out of order: results must follow the order of the updates, so place 0
    // holds id 3, place 1 index 10 and place 2 index 20.
    for (int id : {3, 1, 2}) updates.push_back(instances().update(in::id.equals(id), {in::index.set(id * 10)}));
    auto out = sync_.await(s_.client._batch(updates));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)[0].id, 3);
    EXPECT_EQ((*out)[1].index, 10);
    EXPECT_EQ((*out)[2].index, 20);

    // Replace a row: the failing create rolls the delete back.
    auto replace = sync_.await(s_.client._batch(instances().delete_many({in::shortpath.equals("other")}),
                                                instances().create("Dup", "vanilla", 0, ig::id.equals(1))));
    // "vanilla" is already taken, so the second query of the batch fails after the first has
    // deleted "other".
    ASSERT_FALSE(replace.ok());
    EXPECT_TRUE(replace.error().find<QueryError>()->is_unique_violation());
    EXPECT_EQ(*sync_(instances().count({in::shortpath.equals("other")})), 1);

    // A batch of different queries answers with a tuple in call order: the number of deleted rows
    // first, then the created row. Row 4 still exists, so the new id lies above it.
    auto ok = sync_.await(s_.client._batch(instances().delete_many({in::shortpath.equals("other")}),
                                           instances().create("Other", "other", 0, ig::id.equals(1))));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(std::get<0>(*ok), 1);
    EXPECT_GT(std::get<1>(*ok).id, 4);

    // Move the instances away and delete their group in one step; a failing delete undoes the move.
    auto fails = sync_.await(s_.client._batch(instances().update_many({in::group_id.equals(1)}, {in::group_id.set(3)}),
                                              s_.client.instance_group().delete_(ig::id.equals(2))));
    // The move alone would work, but group 2 still holds "beta1", so its delete is refused and the
    // three moved instances return to group 1.
    EXPECT_FALSE(fails.ok());
    EXPECT_EQ(*sync_(instances().count({in::group_id.equals(1)})), 3);
    // The order matters: group 1 can be deleted only after its instances have moved to group 3.
    auto moves = sync_.await(s_.client._batch(instances().update_many({in::group_id.equals(1)}, {in::group_id.set(3)}),
                                              s_.client.instance_group().delete_(ig::id.equals(1))));
    ASSERT_TRUE(moves.ok()) << moves.error().display();
    EXPECT_EQ(*sync_(instances().count({in::group_id.equals(3)})), 3);
}

TEST_F(QueryEngine, InteractiveTransactions) {
    auto client = s_.client;
    // The body's result decides the outcome: a value commits, an error rolls back. The lambda
    // captures nothing and takes tx by value, so the coroutine keeps what it needs in its own
    // frame while it is suspended.
    auto committed = sync_.await(client._run_transaction([](DbClient tx) -> rt::Task<Result<std::int32_t>> {
        auto create = tx.instance_group().create("localize\u27bddefault", 9);
        auto group = co_await create.exec();
        // Passing the error on as the body's result is what ends the transaction without a commit.
        if (!group.ok()) co_return std::move(group).error();
        // Uses the id made one step earlier, so the second write depends on seeing the first
        // inside the same transaction.
        std::vector<db::app_configuration::SetParam> set = {db::app_configuration::default_instance_group.set(group->id)};
        auto update = tx.app_configuration().update(db::app_configuration::id.equals(0), set);
        auto settings = co_await update.exec();
        if (!settings.ok()) co_return std::move(settings).error();
        co_return *settings->default_instance_group;
    }));
    ASSERT_TRUE(committed.ok()) << committed.error().display();
    // Read from the database file and not through the client, so it sees what was committed.
    EXPECT_EQ(query_int(dir_.db(), "SELECT defaultInstanceGroup FROM AppConfiguration"), *committed);

    // Every query in this body succeeds; the returned error alone has to undo the insert.
    auto failed = sync_.await(client._run_transaction([](DbClient tx) -> rt::Task<Result<int>> {
        auto create = tx.instance_group().create("temp", 10);
        auto group = co_await create.exec();
        if (!group.ok()) co_return std::move(group).error();
        co_return Error::msg("changed my mind");
    }));
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(query_int(dir_.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE name = 'temp'"), 0);

    // A transaction that outlives its time commits nothing; its next query fails.
    TransactionOptions quick;
    // The body sleeps 300 ms against a limit of 100 ms, so the create runs in time and the count
    // after the sleep comes too late.
    quick.timeout = std::chrono::milliseconds(100);
    auto expired = sync_.await(client._run_transaction(
        [](DbClient tx) -> rt::Task<Result<int>> {
            auto create = tx.instance_group().create("late", 11);
            auto group = co_await create.exec();
            if (!group.ok()) co_return std::move(group).error();
            co_await rt::sleep(std::chrono::milliseconds(300));
            auto again = tx.instance_group().count({});
            auto n = co_await again.exec();
            // Hands on the failure of the late query, so the caller can find the expired code in
            // it.
            if (!n.ok()) co_return std::move(n).error();
            co_return 0;
        },
        quick));
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().find<QueryError>()->code(), std::optional<std::string>(QueryError::kTransactionExpired));
    // The insert had succeeded before the time ran out and still must not remain.
    EXPECT_EQ(query_int(dir_.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE name = 'late'"), 0);
    EXPECT_TRUE(sync_(client.instance_group().count({})).ok());  // the connection is free again
}

// Work that throws reaches the caller as the exception: a plain run's answer
// is never read, a transaction's body is rolled back, and the client serves
// the next call.
TEST_F(QueryEngine, ThrownWorkReachesTheCaller) {
    auto client = s_.client;
    // The exception leaves through await itself, so there is no Result to look at, unlike work
    // that returns an error.
    EXPECT_THROW(sync_.await(client.run<int>([](Connection&) -> Result<int> { throw std::runtime_error("work"); })),
                 std::runtime_error);
    // Run on the same client right after the throw, to show that the exception did not leave it
    // blocked.
    auto ran = sync_.await(client.run<int>([](Connection&) -> Result<int> { return 5; }));
    ASSERT_TRUE(ran.ok()) << ran.error().display();
    EXPECT_EQ(*ran, 5);

    // The insert comes before the throw so that there is something to roll back.
    EXPECT_THROW(sync_.await(client._run_transaction([](DbClient tx) -> rt::Task<Result<int>> {
                     auto create = tx.instance_group().create("thrown", 12);
                     auto group = co_await create.exec();
                     if (!group.ok()) co_return std::move(group).error();
                     throw std::runtime_error("body");
                 })),
                 std::runtime_error);
    EXPECT_EQ(query_int(dir_.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE name = 'thrown'"), 0);
    // Another transaction, not a plain query, since it could not start if the thrown one were
    // still open.
    auto after = sync_.await(client._run_transaction([](DbClient tx) -> rt::Task<Result<std::int64_t>> {
        auto count = tx.instance_group().count({});
        // The task is kept in a named variable before it is awaited, so it has to be moved into
        // co_await.
        auto counting = count.exec();
        co_return co_await std::move(counting);
    }));
    ASSERT_TRUE(after.ok()) << after.error().display();
}

// A row type of the test's own: _raw_query_as builds it through the static from_record.
struct Pair {
    std::int32_t a = 0;
    std::optional<std::string> b;
    // Fields are asked for by name, so the column order of the query does not matter. TRY leaves
    // with the first error, which then becomes the error of the whole query.
    static Result<Pair> from_record(const Record& r) {
        RecordReader in(r);
        Pair p;
        p.a = TRY(in.get<std::int32_t>("a"));
        // The optional type makes this column forgiving: a missing column and a NULL both read as
        // nothing, while `a` must be present.
        p.b = TRY(in.get<std::optional<std::string>>("b"));
        return p;
    }
};

TEST_F(QueryEngine, DecodingByName) {
    struct Case {
        const char* sql;
        const char* error;  // empty: decodes to `a` and `b`
        std::int32_t a = 0;
        std::optional<std::string> b;
    };
    // Unknown columns such as `extra` are skipped, but a name that occurs twice is an error even
    // when other columns stand between the two. The error cases leave a and b at their defaults,
    // as those are not compared.
    const Case cases[] = {
        {"SELECT 1 AS a, 'x' AS b, 3 AS extra", "", 1, "x"},
        {"SELECT 1 AS a", "", 1, std::nullopt},
        {"SELECT 'x' AS b, 3 AS extra, 2 AS a", "", 2, "x"},
        {"SELECT 5 AS a, NULL AS b", "", 5, std::nullopt},
        {"SELECT 'y' AS b, 4 AS a, 3 AS extra", "", 4, "y"},
        {"SELECT 'x' AS b", "Error deserializing query result into return type: missing field `a`"},
        {"SELECT 1 AS a, 2 AS a", "Error deserializing query result into return type: duplicate field `a`"},
        {"SELECT 1 AS a, 'x' AS b, 2 AS a", "Error deserializing query result into return type: duplicate field `a`"},
        {"SELECT 'x' AS b, 1 AS a, 'y' AS b", "Error deserializing query result into return type: duplicate field `b`"},
        {"SELECT 'text' AS a", "Error deserializing query result into return type: invalid type: text, expected a 32-bit integer for field `a`"},
    };
    for (const auto& c : cases) {
        auto rows = sync_.await(s_.client._raw_query_as<Pair>(c.sql));
        // Looks at the first character: an empty text ends at once and marks a case that must
        // decode.
        if (*c.error) {
            ASSERT_FALSE(rows.ok()) << c.sql;
            EXPECT_EQ(rows.error().display(), c.error);
        } else {
            ASSERT_TRUE(rows.ok()) << c.sql << ": " << rows.error().display();
            ASSERT_EQ(rows->size(), 1u) << c.sql;
            EXPECT_EQ((*rows)[0].a, c.a) << c.sql;
            EXPECT_EQ((*rows)[0].b, c.b) << c.sql;
        }
    }
    // No WHERE, so the answer is the number of seeded instances, and the value is bound to the
    // placeholder.
    auto n = sync_.await(s_.client._raw_execute("UPDATE Instance SET favorite = ?", {std::int64_t{1}}));
    EXPECT_EQ(*n, 4);
}

// A damaged field of a table's row reads as its default; one that the row
// means nothing without leaves the row out of every read, and a write that
// returns the row fails naming it.
TEST_F(QueryEngine, DamagedFieldsReadAsDefaultsOrLeaveTheRowOut) {
    struct Case {
        const char* name;
        std::string damage;  // on instance 2 ("modded", group 1, files a.jar and b.jar)
        // All cases share one database, so each must put back what it damaged or the next would
        // start from a broken row.
        std::string restore;
        std::function<void(const in::Data&)> check;  // none: the row is left out
    };
    // SQLite stores text in an integer column when it cannot convert it, which is how 'abc' gets
    // into a number field. What a bad value becomes depends on the field: empty text, zero, the
    // column's literal default, nothing for an optional, or the current time. A bad shortpath or
    // group id drops the instance itself, and a bad metadata id drops the file.
    const std::vector<Case> cases = {
        {"name as bytes: empty", "UPDATE Instance SET name = x'00ff' WHERE id = 2",
         "UPDATE Instance SET name = 'Modded_pack' WHERE id = 2", [](const in::Data& d) { EXPECT_EQ(d.name, ""); }},
        {"name not UTF-8: empty", "UPDATE Instance SET name = CAST(x'4fc328' AS TEXT) WHERE id = 2",
         "UPDATE Instance SET name = 'Modded_pack' WHERE id = 2", [](const in::Data& d) { EXPECT_EQ(d.name, ""); }},
        {"name past its read cap: empty", "UPDATE Instance SET name = CAST(zeroblob(70000) AS TEXT) WHERE id = 2",
         "UPDATE Instance SET name = 'Modded_pack' WHERE id = 2", [](const in::Data& d) { EXPECT_EQ(d.name, ""); }},
        {"a file's kind outside its words: its literal default",
         "UPDATE ModFileCache SET addonType = 'weird' WHERE id = 'f1'",
         "UPDATE ModFileCache SET addonType = 'mods' WHERE id = 'f1'",
         [](const in::Data& d) {
             // front() is f1, the damaged file, because the list read sorts files by name and
             // a.jar comes before b.jar.
             ASSERT_TRUE(d.mods && d.mods->size() == 2u);
             EXPECT_EQ(d.mods->front().addon_type, "mods");
         }},
        {"index as text: zero", "UPDATE Instance SET \"index\" = 'abc' WHERE id = 2",
         "UPDATE Instance SET \"index\" = 0 WHERE id = 2", [](const in::Data& d) { EXPECT_EQ(d.index, 0); }},
        {"index past 32 bits: zero", "UPDATE Instance SET \"index\" = 99999999999 WHERE id = 2",
         "UPDATE Instance SET \"index\" = 0 WHERE id = 2", [](const in::Data& d) { EXPECT_EQ(d.index, 0); }},
        {"flag as text: its literal default", "UPDATE Instance SET favorite = 'yes', hasPackUpdate = 'no' WHERE id = 2",
         "UPDATE Instance SET favorite = 0, hasPackUpdate = 0 WHERE id = 2",
         [](const in::Data& d) { EXPECT_FALSE(d.favorite || d.has_pack_update); }},
        {"optional as text: nothing", "UPDATE Instance SET libraryPosition = 'x' WHERE id = 2",
         "UPDATE Instance SET libraryPosition = 1 WHERE id = 2",
         [](const in::Data& d) { EXPECT_EQ(d.library_position, std::nullopt); }},
        {"the related group's name as bytes", "UPDATE InstanceGroup SET name = x'01' WHERE id = 1",
         "UPDATE InstanceGroup SET name = 'alpha' WHERE id = 1",
         [](const in::Data& d) {
             ASSERT_TRUE(d.group && d.group->has_value());
             EXPECT_EQ((**d.group).name, "");
         }},
        {"a file's size as text", "UPDATE ModFileCache SET filesize = 'big' WHERE id = 'f1'",
         "UPDATE ModFileCache SET filesize = 1 WHERE id = 'f1'",
         [](const in::Data& d) {
             ASSERT_TRUE(d.mods);
             ASSERT_EQ(d.mods->size(), 2u);
             EXPECT_EQ(d.mods->front().filesize, 0);
         }},
        {"a file's time stamp out of the clock's range: now",
         "UPDATE ModFileCache SET lastUpdatedAt = 9223372036854775807 WHERE id = 'f1'",
         "UPDATE ModFileCache SET lastUpdatedAt = 0 WHERE id = 'f1'",
         [](const in::Data& d) {
             ASSERT_TRUE(d.mods && d.mods->size() == 2u);
             // The replacement is the time of reading, which cannot be matched exactly, so
             // anything within the last hour passes.
             EXPECT_GT(d.mods->front().last_updated_at, std::chrono::system_clock::now() - std::chrono::hours(1));
         }},
        {"a file's required foreign key as bytes: the file is left out",
         "UPDATE ModFileCache SET metadataId = x'01' WHERE id = 'f1'",
         "UPDATE ModFileCache SET metadataId = 'm' WHERE id = 'f1'",
         [](const in::Data& d) {
             ASSERT_TRUE(d.mods);
             // The instance itself survives; only the file with the bad key is gone, which moves
             // b.jar to the front.
             ASSERT_EQ(d.mods->size(), 1u);
             EXPECT_EQ(d.mods->front().filename, "b.jar");
         }},
        {"shortpath as bytes", "UPDATE Instance SET shortpath = x'00' WHERE id = 2",
         "UPDATE Instance SET shortpath = 'modded' WHERE id = 2", nullptr},
        {"group id as text", "UPDATE Instance SET groupId = 'abc' WHERE id = 2",
         "UPDATE Instance SET groupId = 1 WHERE id = 2", nullptr},
    };
    for (const auto& c : cases) {
        // The checks inside the lambdas do not name their case, so the trace adds it to any
        // failure message.
        SCOPED_TRACE(c.name);
        // Written as raw SQL because the typed setters cannot express values of the wrong type.
        exec_sql(dir_.db(), c.damage);
        // Both relations are loaded because some cases damage the group or a file rather than the
        // instance. The read as a whole must succeed whatever the damage.
        auto all = sync_(instances().find_many({}).with(in::group.fetch()).with(in::mods.fetch().order_by(
            mf::filename.order(SortOrder::Asc))));
        ASSERT_TRUE(all.ok()) << all.error().display();
        // Reads the same row by its key as well, since a list and a single lookup must agree on
        // whether it exists.
        auto one = sync_(instances().find_unique(in::id.equals(2)).with(in::group.fetch()).with(in::mods.fetch()));
        ASSERT_TRUE(one.ok()) << one.error().display();
        // Searches by id, the one column that no case damages; the shortpath may be the broken
        // field.
        const auto listed = std::find_if(all->begin(), all->end(), [](const in::Data& d) { return d.id == 2; });
        if (c.check) {
            // Must stop the test when the row is missing, because `listed` is dereferenced just
            // below.
            ASSERT_NE(listed, all->end());
            EXPECT_EQ(all->size(), 4u);
            // An ASSERT that fails inside the lambda leaves the lambda only, and the loop carries
            // on from here.
            c.check(*listed);
            ASSERT_TRUE(*one);
        } else {
            EXPECT_EQ(listed, all->end());
            EXPECT_EQ(all->size(), 3u);
            // The lookup succeeds with no row, so a reader cannot tell a damaged row from a
            // missing one; the write below can.
            EXPECT_FALSE(*one);
            // Sets an undamaged field. The update matches the row but has to return it, and
            // decoding it fails, so the caller gets an error instead of an empty answer.
            auto write = sync_(instances().update(in::id.equals(2), {in::favorite.set(true)}));
            ASSERT_FALSE(write.ok());
            EXPECT_TRUE(write.error().is<DamagedRowError>()) << write.error().display();
        }
        // Undoes the damage by hand, as these writes went straight to the database and no
        // transaction rolls them back.
        exec_sql(dir_.db(), c.restore);
    }
}

}  // namespace
}  // namespace tarnel::repos::test

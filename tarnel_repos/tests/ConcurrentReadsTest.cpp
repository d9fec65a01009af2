// Reads beside writes: reads outside a transaction neither wait for another
// caller's interactive transaction nor see its writes, and every caller reads
// its own writes, on files with and without WAL.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::repos::test {
namespace {

namespace in = db::instance;
namespace ig = db::instance_group;
using std::chrono::milliseconds;

// Group 1 with instances 1..n (shortpaths i1..in).
void fill(const std::filesystem::path& file, int n) {
    // The group is inserted first because each instance names it in groupId. Id, index and
    // shortpath all come from i: with n = 3 the instance with id 2 has shortpath i2, which is how
    // the checks below find it.
    std::string sql = "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'first', 0);";
    for (int i = 1; i <= n; ++i)
        sql += "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (" + std::to_string(i) +
               ", 'instance', 'i" + std::to_string(i) + "', " + std::to_string(i) + ", 1);";
    exec_sql(file, sql);
}

// Group id per instance shortpath in a listing of groups with their instances, or an error text.
Result<std::map<std::string, std::int32_t>> groups_of_instances(const Result<std::vector<ig::Data>>& listing) {
    if (!listing.ok()) return listing.error();
    std::map<std::string, std::int32_t> out;
    for (const auto& g : *listing) {
        // Instances are present only if the listing fetched them. An error here keeps "not
        // fetched" apart from a group that has none, which simply adds nothing to the map.
        if (!g.instances) return Error::msg("instances not loaded");
        for (const auto& i : *g.instances) out[i.shortpath] = g.id;
    }
    return out;
}

// Two coroutines take turns through `stage`: the transaction writes and holds itself open, the
// outside reads run, and only then may it end. This puts the reads between the writes and the
// commit.
TEST(ConcurrentReads, BesideAnotherCallersTransaction) {
    TempDir dir;
    Sync sync;
    DbClient client = start(sync, dir.path()).client;
    fill(dir.db(), 3);
    // Later counts are compared with this one, so the test does not depend on how many groups the
    // start-up leaves in the database.
    const std::int64_t groups_before = *sync(client.instance_group().count({}));

    std::atomic<int> stage{0};  // 1: the transaction has written and waits; 2: it may end
    TransactionOptions options;
    options.timeout = std::chrono::seconds(10);  // a read that waited for it would let it expire
    auto body = [&stage](DbClient tx) -> rt::Task<Result<std::int64_t>> {
        auto create = tx.instance_group().create("held", 9);
        auto group = co_await create.exec();
        if (!group.ok()) co_return std::move(group).error();
        // Together with the new group, this gives the outside reads two things to get wrong: the
        // number of groups and the group of instance 1.
        auto move = tx.instance().update(in::id.equals(1), {in::group_id.set(group->id)});
        auto moved = co_await move.exec();
        if (!moved.ok()) co_return std::move(moved).error();
        auto own = tx.instance_group().count({});
        auto seen = co_await own.exec();  // its own writes
        stage = 1;
        while (stage.load() != 2) co_await rt::sleep(milliseconds(2));
        co_return seen;
    };
    // Wraps the transaction in a task of the same type as outside(), so that both fit in one
    // vector for join_all.
    auto transaction = [&]() -> rt::Task<Result<std::int64_t>> {
        auto running = client._run_transaction(body, options);
        co_return co_await std::move(running);
    };
    // outside() returns only its count; these two carry its other reads out and are looked at
    // after both tasks have finished.
    std::optional<Result<std::map<std::string, std::int32_t>>> listed;
    std::optional<Result<std::optional<in::Data>>> one;
    auto outside = [&]() -> rt::Task<Result<std::int64_t>> {
        while (stage.load() != 1) co_await rt::sleep(milliseconds(2));
        auto count = client.instance_group().count({});
        auto counted = co_await count.exec();
        auto listing = client.instance_group().find_many({}).with(ig::instances.fetch());
        listed.emplace(groups_of_instances(co_await listing.exec()));
        auto first = client.instance().find_unique(in::id.equals(1));
        one.emplace(co_await first.exec());
        // Reached even when a read failed, since errors are kept in the results instead of
        // returned early. Otherwise the transaction would go on waiting for stage 2.
        stage = 2;
        co_return counted;
    };
    // A lambda coroutine reaches its captures through the lambda object, so body, transaction and
    // outside must stay alive until the await below returns. The push order sets the result
    // positions: 0 is the transaction, 1 the outside reads.
    std::vector<rt::Task<Result<std::int64_t>>> both;
    both.push_back(transaction());
    both.push_back(outside());
    auto results = sync.await(rt::join_all(std::move(both)));

    ASSERT_TRUE(results[0].ok()) << results[0].error().display();  // committed: it did not expire
    EXPECT_EQ(*results[0], groups_before + 1);
    ASSERT_TRUE(results[1].ok()) << results[1].error().display();
    // The transaction had already counted one group more at this point, but had not committed it.
    EXPECT_EQ(*results[1], groups_before);
    ASSERT_TRUE(listed->ok()) << listed->error().display();
    EXPECT_EQ(**listed, (std::map<std::string, std::int32_t>{{"i1", 1}, {"i2", 1}, {"i3", 1}}));
    ASSERT_TRUE(one->ok() && one->value()) << (one->ok() ? "missing" : one->error().display());
    EXPECT_EQ((*one)->value().group_id, 1);

    // Committed: every read sees it.
    EXPECT_EQ(*sync(client.instance_group().count({})), groups_before + 1);
    auto after = groups_of_instances(sync(client.instance_group().find_many({}).with(ig::instances.fetch())));
    ASSERT_TRUE(after.ok());
    // The new group's id is not known here, only that it is not 1. Instance 2 was never moved, so
    // it must still be in group 1.
    EXPECT_NE(after->at("i1"), 1);
    EXPECT_EQ(after->at("i2"), 1);
}

// The write signals that it is running and then blocks; the reader submits its query only after
// that signal. A read that did not wait would return the name from fill(), "instance", instead of
// "written".
TEST(ConcurrentReads, WaitForWritesSubmittedBeforeThem) {
    TempDir dir;
    Sync sync;
    DbClient client = start(sync, dir.path()).client;
    fill(dir.db(), 1);
    std::atomic<bool> running{false}, release{false};
    auto slow_write = [&](Connection& c) -> Result<std::int64_t> {
        // Set before the UPDATE, so the reader and the releaser both act while the row still has
        // its old name.
        running = true;
        while (!release) std::this_thread::sleep_for(milliseconds(1));
        return engine::raw_execute(c, "UPDATE Instance SET name = 'written' WHERE id = 1", {});
    };
    // Ends the write a moment after it started: long enough for a read that does not wait for it to run first.
    std::thread releaser([&] {
        while (!running) std::this_thread::sleep_for(milliseconds(1));
        std::this_thread::sleep_for(milliseconds(50));
        release = true;
    });
    auto writer = [&]() -> rt::Task<std::string> {
        auto write = client.run<std::int64_t>(slow_write);
        auto n = co_await std::move(write);
        co_return n.ok() ? "" : n.error().display();
    };
    auto reader = [&]() -> rt::Task<std::string> {
        while (!running) co_await rt::sleep(milliseconds(1));
        auto read = client.instance().find_unique(in::id.equals(1));
        auto got = co_await read.exec();
        if (!got.ok() || !*got) co_return got.ok() ? "missing" : got.error().display();
        co_return (*got)->name;
    };
    std::vector<rt::Task<std::string>> both;
    both.push_back(writer());
    both.push_back(reader());
    const auto results = sync.await(rt::join_all(std::move(both)));
    // A std::thread that is still joinable when destroyed ends the program, and this one uses the
    // two flags by reference.
    releaser.join();
    EXPECT_EQ(results, (std::vector<std::string>{"", "written"}));
}

// Writes then reads back instance `id` `rounds` times; the first mismatch, or "".
rt::Task<std::string> own_writes(DbClient client, int id, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        // Different for each caller and round, such as "caller 2 round 5", so a stale read cannot
        // match by chance and the count by name below must be exactly 1.
        const std::string name = "caller " + std::to_string(id) + " round " + std::to_string(r);
        auto write = client.instance().update(in::id.equals(id), {in::name.set(name)});
        auto written = co_await write.exec();
        if (!written.ok()) co_return "write: " + written.error().display();
        auto read = client.instance().find_unique(in::id.equals(id));
        auto got = co_await read.exec();
        if (!got.ok() || !*got) co_return "read: " + (got.ok() ? std::string("missing") : got.error().display());
        if ((*got)->name != name) co_return "read " + (*got)->name + " after writing " + name;
        auto count = client.instance().count({in::name.equals(name)});
        auto n = co_await count.exec();
        if (!n.ok() || *n != 1) co_return "count of " + name + ": " + (n.ok() ? std::to_string(*n) : n.error().display());
        // With 30 rounds this runs in rounds 0, 10 and 20. The fetch is filtered to this caller's
        // instance, so the names other callers write do not matter.
        if (r % 10 == 0) {
            auto listing = client.instance_group().find_many({}).with(ig::instances.fetch({in::id.equals(id)}));
            auto groups = co_await listing.exec();
            // The order of these tests matters: each one guards the access made by the next.
            if (!groups.ok() || groups->empty() || !groups->front().instances ||
                groups->front().instances->size() != 1 || groups->front().instances->front().name != name)
                co_return "listing after writing " + name;
        }
    }
    co_return "";
}

// Four callers share one client and run their rounds side by side, each on its own instance. No
// caller touches another's row, so a mismatch means that a caller missed its own write.
TEST(ConcurrentReads, EveryCallerReadsItsOwnWrites) {
    struct Case {
        const char* file;
        bool started;  // WAL through the start-up; otherwise a rollback journal
        const char* journal_mode;
    };
    const Case cases[] = {{"started (WAL)", true, "wal"}, {"rollback journal", false, "delete"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        Sync sync;
        DbClient client;
        if (c.started) {
            client = start(sync, dir.path()).client;
        } else {
            // Without start(), the schema has to be brought up to the last migration here, before
            // fill() inserts into its tables.
            migrate_to(dir.db(), static_cast<int>(get_migrations().size()));
            auto connected = sync.await(DbClient::connect("file:" + dir.db().string()));
            ASSERT_TRUE(connected.ok()) << connected.error().display();
            client = std::move(connected).value();
        }
        constexpr int kCallers = 4;
        fill(dir.db(), kCallers);
        std::vector<rt::Task<std::string>> callers;
        for (int id = 1; id <= kCallers; ++id) callers.push_back(own_writes(client, id, 30));
        const auto problems = sync.await(rt::join_all(std::move(callers)));
        EXPECT_EQ(problems, std::vector<std::string>(kCallers, ""));
        // Confirms that the case ran in the journal mode it stands for; otherwise both cases could
        // end up testing the same mode unnoticed.
        auto mode = sync.await(client._raw_query("PRAGMA journal_mode"));
        ASSERT_TRUE(mode.ok());
        EXPECT_EQ(std::get<std::string>(mode->front().values[0]), c.journal_mode);
    }
}

}  // namespace
}  // namespace tarnel::repos::test

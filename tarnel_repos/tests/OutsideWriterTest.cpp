// Writes beside another program's write transaction (a database browser the
// user has open): each connection waits a bounded time for the lock, writes
// that read first still wait instead of failing at once, and a lock held past
// the bound fails the write without leaving anything stuck.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos::test {
namespace {

namespace fp = db::frontend_preference;
namespace in = db::instance;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Another connection's BEGIN IMMEDIATE on `file`, held for `hold` from its own thread.
class OutsideWriter {
public:
    OutsideWriter(const std::filesystem::path& file, std::chrono::milliseconds hold) {
        std::promise<std::string> began;
        auto beginning = began.get_future();
        thread_ = std::thread([path = file.string(), hold, began = std::move(began)]() mutable {
            auto c = Connection::open(path, Connection::kReadWrite | Connection::kCreate);
            auto r = c.ok() ? c->exec("BEGIN IMMEDIATE") : Result<void>(c.error());
            began.set_value(r.ok() ? "" : r.error().display());
            if (!r.ok()) return;
            std::this_thread::sleep_for(hold);
            (void)c->exec("ROLLBACK");
        });
        const std::string failure = beginning.get();
        EXPECT_EQ(failure, "") << "the outside write transaction did not begin";
    }
    ~OutsideWriter() { thread_.join(); }

private:
    std::thread thread_;
};

// Group 1 with instance 1.
void fill(const std::filesystem::path& file) {
    exec_sql(file,
             "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'first', 0);"
             "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'one', 'i1', 0, 1);");
}

rt::Task<Result<void>> rename_one(DbClient client, std::string name) {
    auto update = client.instance().update(in::id.equals(1), {in::name.set(std::move(name))});
    CO_TRY_VOID(co_await update.exec());
    co_return ok();
}

// An interactive transaction that reads before it writes.
rt::Task<Result<void>> count_then_rename(DbClient client, std::string name) {
    auto body = [name](DbClient tx) -> rt::Task<Result<int>> {
        auto counting = tx.instance().count({});
        CO_TRY(auto n, co_await counting.exec());
        auto update = tx.instance().update(in::id.equals(1), {in::name.set(name)});
        CO_TRY_VOID(co_await update.exec());
        co_return static_cast<int>(n);
    };
    TransactionOptions options;
    options.max_wait = 10s;
    options.timeout = 20s;
    auto running = client._run_transaction(body, options);
    CO_TRY_VOID(co_await std::move(running));
    co_return ok();
}

using Write = std::function<rt::Task<Result<void>>(DbClient, std::string)>;
struct WriteForm {
    const char* name;
    Write write;
};

std::vector<WriteForm> write_forms() {
    return {
        {"one statement", rename_one},
        // The engine's upsert reads the key first, then writes, in one step.
        {"a read and a write in one step",
         [](DbClient client, std::string value) -> rt::Task<Result<void>> {
             auto upsert = client.frontend_preference().upsert(fp::key.equals("k"), "k", value, {},
                                                               {fp::value.set(value)});
             CO_TRY_VOID(co_await upsert.exec());
             co_return ok();
         }},
        {"a batch",
         [](DbClient client, std::string name) -> rt::Task<Result<void>> {
             std::vector<Update<in::Tag>> updates;
             updates.push_back(client.instance().update(in::id.equals(1), {in::name.set(name)}));
             auto batch = client._batch(std::move(updates));
             CO_TRY_VOID(co_await std::move(batch));
             co_return ok();
         }},
        {"a transaction that reads first", count_then_rename},
    };
}

TEST(OutsideWriter, EachWriteWaitsForTheLockAndThenLands) {
    TempDir dir;
    Sync sync;
    DbClient client = start(sync, dir.path()).client;
    fill(dir.db());
    for (const auto& form : write_forms()) {
        SCOPED_TRACE(form.name);
        const std::string value = std::string("after ") + form.name;
        const auto started = Clock::now();
        {
            OutsideWriter outside(dir.db(), 1s);
            auto written = sync.await(form.write(client, value));
            ASSERT_TRUE(written.ok()) << written.error().display_chain();
        }
        EXPECT_GE(Clock::now() - started, 900ms) << "it did not wait for the outside transaction";
    }
    auto row = sync(client.instance().find_unique(in::id.equals(1)));
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ((*row)->name, "after a transaction that reads first");
    auto pref = sync(client.frontend_preference().find_unique(fp::key.equals("k")));
    ASSERT_TRUE(pref.ok() && *pref);
    EXPECT_EQ((*pref)->value, "after a read and a write in one step");
}

// A transaction that began as a read and another program committing a write
// before it writes: the write must not fail on the stale snapshot.
TEST(OutsideWriter, AWriteCommittedElsewhereDuringATransactionThatReadFirst) {
    TempDir dir;
    Sync sync;
    DbClient client = start(sync, dir.path()).client;
    fill(dir.db());
    std::promise<void> has_read;
    auto reading = has_read.get_future();
    std::thread other([&] {
        reading.wait();
        exec_sql(dir.db(), "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (2, 'theirs', 1)");
    });
    auto body = [&has_read](DbClient tx) -> rt::Task<Result<int>> {
        auto counting = tx.instance_group().count({});
        CO_TRY(auto n, co_await counting.exec());
        has_read.set_value();
        co_await rt::sleep(300ms);  // the other program writes meanwhile, or waits for this one
        auto update = tx.instance().update(in::id.equals(1), {in::name.set("ours")});
        CO_TRY_VOID(co_await update.exec());
        co_return static_cast<int>(n);
    };
    TransactionOptions options;
    options.timeout = 20s;
    auto done = sync.await(client._run_transaction(body, options));
    other.join();
    ASSERT_TRUE(done.ok()) << done.error().display_chain();
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM Instance WHERE name = 'ours'"), 1);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE name = 'theirs'"), 1);
}

TEST(OutsideWriter, ALockHeldPastTheBoundFailsTheWriteAndLeavesNothingStuck) {
    TempDir dir;
    Sync sync;
    DbClient client = start(sync, dir.path()).client;
    fill(dir.db());
    {
        OutsideWriter outside(dir.db(), kBusyTimeout + 3s);
        auto written = sync.await(rename_one(client, "too early"));
        ASSERT_FALSE(written.ok());
        EXPECT_NE(written.error().display_chain().find("database is locked"), std::string::npos)
            << written.error().display_chain();
    }
    auto written = sync.await(rename_one(client, "later"));
    ASSERT_TRUE(written.ok()) << written.error().display_chain();
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM Instance WHERE name = 'later'"), 1);
}

// The start-up's own connections (migrations, tuning, seeding) wait too, on a
// new file (the outside program made it) and on one started before; the start
// says once that it waits.
TEST(OutsideWriter, AStartDuringAnOutsideTransactionWaitsForIt) {
    for (const bool started_before : {false, true}) {
        SCOPED_TRACE(started_before ? "started before" : "new file");
        TempDir dir;
        if (started_before) {
            Sync sync;
            (void)start(sync, dir.path());
        }
        OutsideWriter outside(dir.db(), 1s);
        Sync sync;
        std::vector<std::string> told;
        LoadOptions options;
        options.print_line = [](std::string_view) {};
        options.print_wait = [&told](std::string_view line) { told.emplace_back(line); };
        options.total_memory_bytes = 16ULL << 30;
        auto started = sync.await(load_and_migrate(dir.path(), std::nullopt, options));
        ASSERT_TRUE(started.ok()) << started.error().display_chain();
        EXPECT_EQ(told, std::vector<std::string>{"The database \"" + dir.db().string() +
                                                 "\" is in use by another program; waiting up to 30 s for it"});
    }
}

// A start waits for the other program past the wait of a write (its own,
// shorter than the default here), up to its own bound; a program that holds
// the file longer fails the start as a write would. Nothing is told when
// nobody holds it.
TEST(OutsideWriter, AStartWaitsPastAWritesWaitUpToItsBound) {
    constexpr auto kWriteWait = 1s;
    struct Case {
        const char* name;
        std::chrono::milliseconds hold;
        std::chrono::milliseconds bound;
        bool starts;
    } cases[] = {
        {"nobody holds it", 0ms, kHeldAtStartWait, true},
        {"held past a write's wait", kWriteWait + 2s, kHeldAtStartWait, true},
        {"held past the bound", kWriteWait + 4s, 1s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            Sync sync;
            (void)start(sync, dir.path());
        }
        std::optional<OutsideWriter> outside;
        if (c.hold > 0ms) outside.emplace(dir.db(), c.hold);
        Sync sync;
        std::size_t told = 0;
        LoadOptions options;
        options.print_line = [](std::string_view) {};
        options.print_wait = [&told](std::string_view) { ++told; };
        options.held_wait = c.bound;
        options.busy_timeout = kWriteWait;
        options.total_memory_bytes = 16ULL << 30;
        auto started = sync.await(load_and_migrate(dir.path(), std::nullopt, options));
        EXPECT_EQ(told, c.hold > 0ms ? 1u : 0u);
        if (c.starts) {
            EXPECT_TRUE(started.ok()) << started.error().display_chain();
        } else {
            ASSERT_FALSE(started.ok());
            EXPECT_NE(started.error().display_chain().find("database is locked"), std::string::npos)
                << started.error().display_chain();
        }
    }
}

}  // namespace
}  // namespace tarnel::repos::test

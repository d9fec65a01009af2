/*
 * Checks that a log reads back unchanged whether its entries sit in memory, in the spill file or
 * partly in both. Entries are made from their index alone, so a test can rebuild the expected one
 * at any position instead of keeping copies. Reading goes through a cursor that each `read` moves
 * forward, and an empty batch marks the end. The last test compares searches of a spilled and an
 * in-memory `GameLog` holding the same entries.
 */
#include "tarnel_app/managers/launch/logs/LogStore.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/launch/logs/LogSearch.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"

namespace tarnel::instance_test {
namespace {

namespace fs = std::filesystem;
using launch::LogEntryLevel;
using launch::LogSourceKind;

// Entries of every size, one far larger than a read of the spill file.
launch::LogEntry entry(std::size_t i) {
    // Index 7 gets 200,000 filler characters, the others 0 to 49. Entry 57, for instance, has 7
    // times the letter 'f' (57 % 26 = 5) and an empty thread, as 57 is divisible by 3.
    const std::size_t size = i == 7 ? 200'000 : i % 50;
    return launch::LogEntry{i % 2 ? LogSourceKind::StdErr : LogSourceKind::StdOut, "logger" + std::to_string(i), 1000 + i,
                         i % 3 ? "thread" : "", static_cast<LogEntryLevel>(i % 5),
                         "entry " + std::to_string(i) + " " + std::string(size, 'a' + i % 26)};
}

bool same(const launch::LogEntry& a, const launch::LogEntry& b) {
    return a.source_kind == b.source_kind && a.logger == b.logger && a.timestamp == b.timestamp &&
           a.thread == b.thread && a.level == b.level && a.message == b.message;
}

TEST(LogStore, EntriesReadBackTheSameWhereverTheyAre) {
    tarnel::testing::TempDir dir;
    // Without a spill folder even a window of 1 must lose nothing, and neither may a folder that
    // is missing when the store is made.
    struct Case {
        const char* name;
        std::optional<fs::path> spill;
        std::size_t window;
    } cases[] = {
        {"memory only", std::nullopt, 1},
        {"every entry spilled", dir.path(), 1},
        {"a small window", dir.path(), 2000},
        {"the default window", dir.path(), launch::LogStore::kWindowBytes},
        {"a spill folder that does not exist", dir.path() / "missing", 1},
    };
    for (const auto& c : cases) {
        launch::LogStore store(c.spill, c.window);
        for (std::size_t i = 0; i < 300; ++i) store.append(entry(i));
        EXPECT_EQ(store.size(), 300u) << c.name;
        for (std::size_t batch : {std::size_t{1}, std::size_t{500}, std::size_t{1} << 20}) {
            launch::LogStore::Cursor cursor;
            std::vector<launch::LogEntry> all;
            // The loop stops at the first empty batch, so a read must hand on at least one entry
            // while some remain, even when the next one is far larger than the batch.
            for (auto b = store.read(cursor, 300, batch); !b.empty(); b = store.read(cursor, 300, batch))
                all.insert(all.end(), b.begin(), b.end());
            ASSERT_EQ(all.size(), 300u) << c.name << ", batches of " << batch;
            for (std::size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(same(all[i], entry(i))) << c.name << " " << i;
        }
        // A bound: the entries present when the reading began.
        launch::LogStore::Cursor bounded;
        std::size_t count = 0;
        // The second argument is the position to stop at: 120 of the 300 entries are read,
        // although the store holds more.
        for (auto b = store.read(bounded, 120, 1000); !b.empty(); b = store.read(bounded, 120, 1000))
            count += b.size();
        EXPECT_EQ(count, 120u) << c.name;
    }
}

// A follower that read from the window goes on from the spill file once the
// window has moved past it, at the right place.
TEST(LogStore, AFollowerOvertakenByTheSpillGoesOnWhereItWas) {
    tarnel::testing::TempDir dir;
    launch::LogStore store(dir.path(), 3000);
    for (std::size_t i = 0; i < 10; ++i) store.append(entry(i));
    launch::LogStore::Cursor cursor;
    std::vector<launch::LogEntry> all;
    // Takes what has arrived since the last call. The cursor lives outside the lambda, so the
    // second call continues at entry 10; -1 sets no end position.
    auto take = [&] {
        for (auto b = store.read(cursor, -1, 100); !b.empty(); b = store.read(cursor, -1, 100))
            all.insert(all.end(), b.begin(), b.end());
    };
    take();
    EXPECT_FALSE(store.spilled_at(cursor));
    // These 390 entries carry about 13,500 bytes of message text, well over the window of 3000, so
    // entry 10, where the cursor stands, is pushed out to the file.
    for (std::size_t i = 10; i < 400; ++i) store.append(entry(i));
    EXPECT_TRUE(store.spilled_at(cursor));
    take();
    ASSERT_EQ(all.size(), 400u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(same(all[i], entry(i))) << i;

    // Sealed, everything is on disk and still reads the same.
    store.seal();
    launch::LogStore::Cursor again;
    EXPECT_TRUE(store.spilled_at(again));
    std::size_t count = 0;
    for (auto b = store.read(again, -1, 1 << 20); !b.empty(); b = store.read(again, -1, 1 << 20)) {
        // Counting up while comparing checks the order as well as the content: a skipped or
        // repeated entry would shift all later ones.
        for (const auto& e : b) EXPECT_TRUE(same(e, entry(count++)));
    }
    EXPECT_EQ(count, 400u);
}

TEST(LogStore, ASearchOfASpilledLogFindsWhatTheSameLogInMemoryHolds) {
    tarnel::testing::TempDir dir;
    auto spilled = launch::GameLog::live(dir.path());
    launch::GameLog memory;
    for (std::size_t i = 0; i < 20'000; ++i) {
        auto e = entry(i);
        // Copied here and moved only into the second log, so both receive the same entry.
        spilled.append(e);
        memory.append(std::move(e));
    }
    spilled.seal();
    // The last query fits only the final entry, so a search that stops short of the end finds
    // nothing. Comparing whole results covers the order and place of the matches too.
    for (const char* query : {"entry 1", "aaaa", "entry 19999 "}) {
        const auto a = launch::search_log(spilled, query, {}).value();
        EXPECT_FALSE(a.empty()) << query;
        EXPECT_EQ(a, launch::search_log(memory, query, {}).value()) << query;
    }
    // The matches stop at the bound.
    launch::GameLog many;
    // One message holds 10 more matches than allowed, so the bound has to work inside an entry.
    // Positions count from 0, which puts the last match kept at the bound minus 1.
    many.append(launch::LogEntry{LogSourceKind::StdOut, "N/A", 0, "N/A", LogEntryLevel::Info,
                              std::string(launch::kMaxSearchMatches + 10, 'a')});
    const auto capped = launch::search_log(many, "a", {}).value();
    ASSERT_EQ(capped.size(), launch::kMaxSearchMatches);
    EXPECT_EQ(capped.back().pos, launch::kMaxSearchMatches - 1);
}

}  // namespace
}  // namespace tarnel::instance_test

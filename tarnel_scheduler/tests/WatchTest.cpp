/*
 * Checks how a Watch channel hands its current value to receivers: sends coalesce, a change wakes
 * a waiting task, and closing either side is reported to the other. The tests that await run in a
 * Runtime. A sender or receiver is dropped by moving it into a local of a small block, whose end
 * destroys it.
 */
#include "tarnel_scheduler/Watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

TEST(Watch, ReceiverSeesLatestVersionOnly) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Watch<int>::channel(0);
        EXPECT_FALSE(rx.has_changed());
        EXPECT_TRUE(tx.send(1).ok());
        EXPECT_TRUE(tx.send(2).ok());
        EXPECT_TRUE(rx.has_changed());
        EXPECT_TRUE((co_await rx.changed()).ok());
        EXPECT_EQ(rx.borrow(), 2);
        // Both sends were consumed by one `changed`: the next one waits.
        auto r = co_await with_timeout(rx.changed(), 20ms);
        EXPECT_TRUE(!r.ok() && r.error().is<TimeoutError>());
    }());
}

TEST(Watch, ChangedWakesAcrossThreads) {
    Runtime runtime(4);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Watch<std::string>::channel("idle");
        std::vector<std::string> seen;
        // The receiver is passed by value and so lives in the coroutine frame, while seen is only
        // referenced. The group is therefore awaited before seen is read or goes out of scope.
        auto watcher = [&](Watch<std::string>::Receiver rx) -> Task<void> {
            while ((co_await rx.changed()).ok()) seen.push_back(rx.borrow());
        };
        TaskGroup group;
        group.spawn(watcher(std::move(rx)));
        for (const char* step : {"downloading", "extracting", "done"}) {
            tx.send_modify([&](std::string& s) { s = step; });
            // The pause gives the watcher time to read this step. Sends made back to back could
            // merge into one change, as in the test above, and a step would be missing from seen.
            co_await sleep(5ms);
        }
        { auto gone = std::move(tx); }  // closes the channel
        co_await group.wait();
        EXPECT_EQ(seen, (std::vector<std::string>{"downloading", "extracting", "done"}));
    }());
}

// Nothing is awaited here, so no Runtime is needed.
TEST(Watch, ClosingRules) {
    auto [tx, rx] = Watch<int>::channel(0);
    auto rx2 = tx.subscribe();
    EXPECT_EQ(tx.receiver_count(), 2u);
    { auto dropped = std::move(rx); }
    { auto dropped = std::move(rx2); }
    EXPECT_EQ(tx.receiver_count(), 0u);
    auto r = tx.send(5);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "channel closed");
    EXPECT_EQ(tx.borrow(), 0);  // a failed send stores nothing
    tx.send_modify([](int& v) { v = 7; });  // works without receivers
    EXPECT_EQ(tx.borrow(), 7);
}

TEST(Watch, PendingChangeIsDeliveredBeforeClosed) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Watch<int>::channel(0);
        EXPECT_TRUE(tx.send(3).ok());
        { auto gone = std::move(tx); }
        // The value sent before the sender went away still counts as a change; only the second
        // call finds nothing pending and reports the closed channel.
        EXPECT_TRUE((co_await rx.changed()).ok());
        EXPECT_EQ(rx.borrow(), 3);
        auto r = co_await rx.changed();
        EXPECT_TRUE(!r.ok() && r.error().is<ChannelClosed>());
    }());
}

}  // namespace
}  // namespace tarnel::rt

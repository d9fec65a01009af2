/*
 * Drives a bounded channel from coroutines that a Runtime runs to their end with block_on. Where a
 * test needs a second party, it hands a sender to a task in a TaskGroup and keeps the reader in
 * its own frame. Such tasks may refer to flags and lambdas in that frame, so group.wait() has to
 * finish before the frame does. A channel ends in two ways, by the loss of its senders or by the
 * reader's closing or loss, and the tests tell them apart by what send and recv then give.
 */
#include "tarnel_scheduler/Mpsc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

TEST(Mpsc, FullChannelMakesSendWait) {
    Runtime runtime(4);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Mpsc<int>::channel(2);
        EXPECT_TRUE(tx.try_send(1).ok());
        EXPECT_TRUE(tx.try_send(2).ok());
        auto full = tx.try_send(3);
        EXPECT_FALSE(full.ok());
        EXPECT_TRUE(full.error().is<ChannelFull>());

        // Set only after the send returns, so it stays false for as long as the third value waits
        // for room.
        std::atomic<bool> sent{false};
        auto blocked = [&](Mpsc<int>::Sender tx) -> Task<void> {
            EXPECT_TRUE((co_await tx.send(3)).ok());
            sent = true;
        };
        TaskGroup group;
        group.spawn(blocked(tx));
        // Gives the spawned task time to reach its send and wait there; without the pause the
        // check below could pass merely because the task had not run yet.
        co_await sleep(20ms);
        EXPECT_FALSE(sent.load());
        // The freed room goes to the waiting sender, not to a later try_send.
        EXPECT_EQ(co_await rx.recv(), 1);
        EXPECT_TRUE(tx.try_send(4).error().is<ChannelFull>());
        co_await group.wait();
        EXPECT_TRUE(sent.load());
        EXPECT_EQ(co_await rx.recv(), 2);
        EXPECT_EQ(co_await rx.recv(), 3);
    }());
}

// Progress from a thread that must not wait: a newer value replaces the one
// kept aside, never one sent with `send`, and the reader, however slow, ends
// with the latest value in the order of sending, full queue or not.
TEST(Mpsc, LatestValueIsKeptAsideUntilReadInOrder) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Mpsc<int>::channel(2);
        // Three values go into a channel of capacity 2 and none is refused: 2 replaces 1 and 3
        // replaces 2, so a single value is left to read.
        for (int v = 1; v <= 3; ++v) EXPECT_TRUE(tx.send_latest(v).ok());
        EXPECT_EQ(co_await rx.recv(), 3);
        EXPECT_EQ(rx.try_recv(), std::nullopt);

        EXPECT_TRUE(tx.try_send(10).ok());
        EXPECT_TRUE(tx.send_latest(11).ok());
        EXPECT_TRUE(tx.try_send(20).ok());
        // The refusal comes from 10 and 20 filling both places; the 11 kept aside takes up none,
        // or 20 would have been refused already.
        EXPECT_TRUE(tx.try_send(21).error().is<ChannelFull>());
        EXPECT_TRUE(tx.send_latest(22).ok());  // full: kept aside all the same
        EXPECT_TRUE(tx.send_latest(23).ok());
        EXPECT_EQ(co_await rx.recv(), 10);
        EXPECT_EQ(co_await rx.recv(), 20);
        // 22 replaced 11 and 23 replaced 22. The value is read after 20 because 23 was sent later,
        // although a value was already aside before 20 was queued.
        EXPECT_EQ(co_await rx.recv(), 23);

        // A waiting reader wakes for it; with every sender gone it is still read.
        TaskGroup group;
        // The only sender moves into the task's parameter, so it is gone when the task ends. That
        // is what lets the last recv give nullopt instead of waiting for ever.
        group.spawn([](Mpsc<int>::Sender tx) -> Task<void> {
            co_await sleep(20ms);
            EXPECT_TRUE(tx.send_latest(30).ok());
        }(std::move(tx)));
        EXPECT_EQ(co_await rx.recv(), 30);
        co_await group.wait();
        EXPECT_EQ(co_await rx.recv(), std::nullopt);
    }());
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Mpsc<int>::channel(1);
        { auto gone = std::move(rx); }
        EXPECT_TRUE(tx.send_latest(1).error().is<ChannelClosed>());
        co_return;
    }());
}

TEST(Mpsc, ProducersKeepTheirOrderAndEndWhenAllSendersGone) {
    Runtime runtime(4);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Mpsc<std::pair<int, int>>::channel(8);
        auto produce = [](Mpsc<std::pair<int, int>>::Sender tx, int id) -> Task<void> {
            for (int i = 0; i < 250; ++i) {
                const std::pair<int, int> value{id, i};
                EXPECT_TRUE((co_await tx.send(value)).ok());
            }
        };
        TaskGroup group;
        // Each task gets its own copy of the sender. The original must be given up right after,
        // since the reading loop ends only when no sender is left.
        for (int id = 0; id < 4; ++id) group.spawn(produce(tx, id));
        { auto gone = std::move(tx); }
        std::map<int, int> next;
        int total = 0;
        while (auto v = co_await rx.recv()) {
            // The map starts each producer at 0 and expects its numbers without a gap or a repeat;
            // how the four producers interleave is left open. With 4 times 250 values through 8
            // places, senders also have to wait on the way.
            EXPECT_EQ(v->second, next[v->first]++);
            ++total;
        }
        EXPECT_EQ(total, 1000);
        co_await group.wait();
    }());
}

TEST(Mpsc, ClosingRefusesSendsButDrainsQueue) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Mpsc<int>::channel(1);
        EXPECT_TRUE(tx.try_send(1).ok());
        std::atomic<bool> refused{false};
        auto blocked = [&](Mpsc<int>::Sender tx) -> Task<void> {
            // The queue already holds 1, its full capacity, so this send is waiting when the
            // reader closes and must be woken with an error.
            auto r = co_await tx.send(2);
            refused = !r.ok() && r.error().is<ChannelClosed>();
        };
        TaskGroup group;
        group.spawn(blocked(tx));
        co_await sleep(10ms);
        rx.close();
        co_await group.wait();
        EXPECT_TRUE(refused.load());
        EXPECT_TRUE(tx.is_closed());
        EXPECT_TRUE(tx.try_send(3).error().is<ChannelClosed>());
        EXPECT_EQ(co_await rx.recv(), 1);
        // The sender is still alive here, so this nullopt comes from the close and not from the
        // loss of the senders.
        EXPECT_EQ(co_await rx.recv(), std::nullopt);
    }());
}

TEST(Mpsc, DroppedReceiverFailsSends) {
    Runtime runtime(1);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Mpsc<int>::channel(1);
        { auto gone = std::move(rx); }
        // The channel is empty and has room for one value, so the failure can only come from the
        // missing reader.
        auto r = co_await tx.send(1);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "channel closed");
    }());
}

}  // namespace
}  // namespace tarnel::rt

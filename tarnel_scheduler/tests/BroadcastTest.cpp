/*
 * Checks the broadcast channel, where each receiver gets every value sent after it subscribed, as
 * long as it stays within the channel's capacity. A receiver further behind gets one Lagged error
 * and goes on from the oldest value kept. Sending reports how many receivers there are and fails
 * when there are none. Dropping the sender closes the channel, but receivers first drain what is
 * buffered.
 */
#include "tarnel_scheduler/Broadcast.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

TEST(Broadcast, SendWithoutReceiversFails) {
    auto [tx, rx] = Broadcast<int>::channel(4);
    { auto dropped = std::move(rx); }
    // The only receiver was moved into a local that has gone out of scope, so the send has nobody
    // to reach.
    auto r = tx.send(1);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "channel closed");
    // A channel without receivers is not dead: a new subscription makes sending work again.
    auto late = tx.subscribe();
    EXPECT_EQ(tx.send(2).value(), 1u);
}

TEST(Broadcast, LaggingReceiverSkipsToOldestWhileOtherKeepsUp) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, slow] = Broadcast<int>::channel(4);
        auto fast = tx.subscribe();
        std::vector<int> fast_seen;
        for (int v = 1; v <= 10; ++v) {
            // The slow receiver counts too, although it reads nothing yet.
            EXPECT_EQ(tx.send(v).value(), 2u);
            auto r = co_await fast.recv();
            fast_seen.push_back(r.value());
        }
        EXPECT_EQ(fast_seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

        auto lag = co_await slow.recv();
        EXPECT_FALSE(lag.ok());
        EXPECT_TRUE(lag.error().is<Lagged>());
        // Ten values went through four slots, so 7 to 10 are kept and 1 to 6 are lost to this
        // receiver.
        EXPECT_EQ(lag.error().find<Lagged>()->skipped(), 6u);
        std::vector<int> slow_seen;
        for (int i = 0; i < 4; ++i) slow_seen.push_back((co_await slow.recv()).value());
        EXPECT_EQ(slow_seen, (std::vector<int>{7, 8, 9, 10}));
        EXPECT_FALSE(slow.try_recv().has_value());
    }());
}

TEST(Broadcast, ExactlyCapacityBehindIsNotLagged) {
    auto [tx, rx] = Broadcast<int>::channel(3);
    // Three values fill the three slots without overwriting any, so the receiver still finds 0
    // first.
    for (int v = 0; v < 3; ++v) EXPECT_TRUE(tx.send(v).ok());
    for (int v = 0; v < 3; ++v) EXPECT_EQ(rx.try_recv()->value(), v);
}

TEST(Broadcast, SubscriberSeesOnlyLaterValuesThenClosed) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, first] = Broadcast<int>::channel(8);
        EXPECT_TRUE(tx.send(1).ok());
        auto second = tx.subscribe();
        EXPECT_TRUE(tx.send(2).ok());
        { auto gone = std::move(tx); }
        EXPECT_EQ((co_await first.recv()).value(), 1);
        EXPECT_EQ((co_await first.recv()).value(), 2);
        EXPECT_EQ((co_await second.recv()).value(), 2);
        // Both receivers have read all they were due, so the next recv reports the close.
        for (auto* rx : {&first, &second}) {
            auto r = co_await rx->recv();
            EXPECT_TRUE(!r.ok() && r.error().is<ChannelClosed>());
        }
    }());
}

TEST(Broadcast, ConcurrentReceiversGetEveryValueInOrder) {
    Runtime runtime(4);
    runtime.block_on([]() -> Task<void> {
        constexpr int kCount = 500;
        // Room for all values, so a consumer that is slow to run cannot lag. A Lagged error would
        // end its loop early, since it stops at any error.
        auto [tx, rx1] = Broadcast<int>::channel(kCount);
        auto rx2 = tx.subscribe();
        std::vector<int> got1, got2;
        TaskGroup group;
        auto consume = [](Broadcast<int>::Receiver rx, std::vector<int>& out) -> Task<void> {
            for (;;) {
                auto r = co_await rx.recv();
                if (!r.ok()) co_return;
                out.push_back(*r);
            }
        };
        group.spawn(consume(std::move(rx1), got1));
        group.spawn(consume(std::move(rx2), got2));
        auto produce = [](Broadcast<int>::Sender tx) -> Task<void> {
            for (int v = 0; v < kCount; ++v) {
                EXPECT_TRUE(tx.send(v).ok());
                // Pauses after v = 0, 50, 100 and so on up to 450, giving the consumers a chance
                // to catch up and wait on an empty channel.
                if (v % 50 == 0) co_await sleep(1ms);
            }
        };
        // The sender moves into the producer and is destroyed with it. That closes the channel and
        // ends both consumers, without which group.wait() would not return.
        group.spawn(produce(std::move(tx)));
        co_await group.wait();
        std::vector<int> expected(kCount);
        for (int v = 0; v < kCount; ++v) expected[v] = v;
        EXPECT_EQ(got1, expected);
        EXPECT_EQ(got2, expected);
    }());
}

TEST(Broadcast, PendingRecvEndsOnTimeoutOrClose) {
    Runtime runtime(4);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Broadcast<int>::channel(4);
        auto timed = co_await with_timeout(rx.recv(), 20ms);
        EXPECT_TRUE(!timed.ok() && timed.error().is<TimeoutError>());
        EXPECT_TRUE(tx.send(9).ok());  // the receiver still works after the time-out
        EXPECT_EQ((co_await rx.recv()).value(), 9);

        bool closed = false;
        auto waiter = [&](Broadcast<int>::Receiver& rx) -> Task<void> {
            auto r = co_await rx.recv();
            closed = !r.ok() && r.error().is<ChannelClosed>();
        };
        TaskGroup group;
        group.spawn(waiter(rx));
        // Time for the waiter to suspend in recv(), so that close() meets a pending call.
        co_await sleep(10ms);
        rx.close();
        co_await group.wait();
        EXPECT_TRUE(closed);
        // close() takes the receiver out of the count even though the object still exists.
        EXPECT_EQ(tx.receiver_count(), 0u);
    }());
}

}  // namespace
}  // namespace tarnel::rt

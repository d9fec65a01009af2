/*
 * Checks a channel that carries a single value, with the sending end used from a plain thread
 * while a coroutine waits, and then directly without any runtime. The reader gets either the value
 * or a closed error, and losing an end is reported to the other one.
 */
#include "tarnel_scheduler/Oneshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

TEST(Oneshot, DeliversValueSentFromAnotherThread) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Oneshot<std::string>::channel();
        std::thread sender([tx = std::move(tx)]() mutable {
            std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(tx.send("ready").ok());
        });
        auto r = co_await rx.recv();
        // Has to come before the thread object leaves the frame, as destroying a joinable
        // std::thread ends the program.
        sender.join();
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(*r, "ready");
    }());
}

TEST(Oneshot, DroppedSenderWakesReceiverWithClosed) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto [tx, rx] = Oneshot<int>::channel();
        std::thread dropper([tx = std::move(tx)]() mutable {
            std::this_thread::sleep_for(10ms);
            // The sender dies with this local at the end of the thread's function, some 10 ms in,
            // normally while the reader is already waiting.
            auto gone = std::move(tx);
        });
        auto r = co_await rx.recv();
        dropper.join();
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "channel closed");
    }());
}

TEST(Oneshot, SendRules) {
    auto [tx, rx] = Oneshot<int>::channel();
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_FALSE(tx.is_closed());
    EXPECT_TRUE(tx.send(1).ok());
    EXPECT_TRUE(tx.send(2).error().is<ChannelClosed>());  // one value only
    // The outer optional tells whether there is an outcome yet, the inner result which one: empty
    // before the send, then the value 1, then closed once it was taken.
    EXPECT_EQ(rx.try_recv()->value(), 1);
    EXPECT_TRUE(rx.try_recv()->error().is<ChannelClosed>());  // taken

    auto [tx2, rx2] = Oneshot<int>::channel();
    { auto gone = std::move(rx2); }
    EXPECT_TRUE(tx2.is_closed());
    EXPECT_TRUE(tx2.send(1).error().is<ChannelClosed>());
}

}  // namespace
}  // namespace tarnel::rt

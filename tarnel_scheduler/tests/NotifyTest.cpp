/*
 * Checks a wake-up signal that can be given before anyone waits for it. Waits that should succeed
 * get a generous time-out and waits that should find nothing a short one, so a missing or an extra
 * permit shows up as a failed check and not as a hang.
 */
#include "tarnel_scheduler/Notify.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

bool timed_out(const Result<void>& r) { return !r.ok() && r.error().is<TimeoutError>(); }

TEST(Notify, NotifyOneStoresASinglePermit) {
    Runtime runtime(2);
    Notify notify;
    runtime.block_on([&]() -> Task<void> {
        // Two calls with nobody waiting leave one permit, not two: the first wait below takes it
        // and the second runs into its time-out.
        notify.notify_one();
        notify.notify_one();
        EXPECT_TRUE((co_await with_timeout(notify.notified(), 200ms)).ok());
        EXPECT_TRUE(timed_out(co_await with_timeout(notify.notified(), 20ms)));
        // The timed-out waiter left the queue: this permit is stored, not lost on it.
        notify.notify_one();
        EXPECT_TRUE((co_await with_timeout(notify.notified(), 200ms)).ok());
    }());
}

TEST(Notify, WakesWaitersAcrossThreads) {
    Runtime runtime(4);
    Notify notify;
    std::atomic<int> woken{0};
    runtime.block_on([&]() -> Task<void> {
        auto waiter = [&]() -> Task<void> {
            co_await notify.notified();
            ++woken;
        };
        TaskGroup group;
        for (int i = 0; i < 3; ++i) group.spawn(waiter());
        // Lets the three tasks start waiting first, because notify_waiters reaches only those
        // already in the queue.
        co_await sleep(20ms);
        notify.notify_one();
        co_await sleep(20ms);
        EXPECT_EQ(woken.load(), 1);
        // Wakes the two waiters that notify_one left, which brings the count from 1 to 3.
        notify.notify_waiters();
        co_await group.wait();
        EXPECT_EQ(woken.load(), 3);
        // notify_waiters stores no permit.
        EXPECT_TRUE(timed_out(co_await with_timeout(notify.notified(), 20ms)));
    }());
}

}  // namespace
}  // namespace tarnel::rt

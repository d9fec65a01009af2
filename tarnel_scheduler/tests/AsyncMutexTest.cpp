/*
 * Checks the async mutex from four sides: exclusion between tasks on several threads, hand-over in
 * arrival order, a timed-out waiter leaving the queue, and destruction while a task waits. Tasks
 * run inside block_on and are joined through a TaskGroup before their results are read. Where a
 * test needs a waiter in the queue, it first holds the lock itself, so that the waiter's lock()
 * has to suspend.
 */
#include "tarnel_scheduler/AsyncMutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/system/system_error.hpp>
#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "Yield.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

using test::yield;

TEST(AsyncMutex, ExcludesUnderContentionAcrossAwaits) {
    Runtime runtime(4);
    AsyncMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    int counter = 0;  // guarded by the mutex only
    runtime.block_on([&]() -> Task<void> {
        auto worker = [&]() -> Task<void> {
            for (int i = 0; i < 100; ++i) {
                auto guard = co_await mutex.lock();
                if (inside.fetch_add(1) != 0) overlap = true;
                // The read and the write of the counter lie on either side of a suspension. If two
                // tasks held the lock at once, both could read 5 and both store 6, losing one
                // increment.
                int seen = counter;
                co_await yield();  // other tasks run while the lock is held
                counter = seen + 1;
                inside.fetch_sub(1);
            }
        };
        TaskGroup group;
        for (int t = 0; t < 8; ++t) group.spawn(worker());
        co_await group.wait();
    }());
    EXPECT_FALSE(overlap.load());
    // 8 tasks of 100 rounds each; a lost increment leaves less than 800.
    EXPECT_EQ(counter, 800);
    EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
    Runtime runtime(1);  // one worker: spawned tasks queue up in spawn order
    AsyncMutex mutex;
    std::vector<int> order;
    runtime.block_on([&]() -> Task<void> {
        auto waiter = [&](int i) -> Task<void> {
            auto g = co_await mutex.lock();
            order.push_back(i);
        };
        TaskGroup group;
        auto held = co_await mutex.lock();
        for (int i = 0; i < 5; ++i) group.spawn(waiter(i));
        // With one worker, this lets the five spawned tasks run up to their lock() and queue
        // before the lock is released.
        co_await yield();
        EXPECT_FALSE(mutex.try_lock().has_value());
        held.unlock();
        co_await group.wait();
    }());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueue) {
    Runtime runtime(2);
    AsyncMutex mutex;
    runtime.block_on([&]() -> Task<void> {
        auto held = co_await mutex.lock();
        auto r = co_await with_timeout(mutex.lock(), 20ms);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is<TimeoutError>());
        held.unlock();
        // Had the cancelled waiter stayed queued, the lock would have gone to it.
        EXPECT_TRUE(mutex.try_lock().has_value());
    }());
}

TEST(AsyncMutex, DestroyedWithWaitersAbortsThem) {
    Runtime runtime(1);
    // Held by pointer so that the test can destroy the mutex while a task is still queued on it.
    auto mutex = std::make_unique<AsyncMutex>();
    std::atomic<bool> aborted{false};
    runtime.block_on([&]() -> Task<void> {
        auto waiter = [&]() -> Task<void> {
            try {
                auto g = co_await mutex->lock();
            } catch (const boost::system::system_error&) {
                aborted = true;
            }
        };
        TaskGroup group;
        auto held = co_await mutex->lock();
        group.spawn(waiter());
        co_await yield();
        // The waiter's lock() now ends with a system_error instead of a guard; without that,
        // group.wait() would not return.
        mutex.reset();
        co_await group.wait();
        held.unlock();  // the guard outlives the mutex
    }());
    EXPECT_TRUE(aborted.load());
}

}  // namespace
}  // namespace tarnel::rt

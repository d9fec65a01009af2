/*
 * Checks the read-write lock: readers share, a writer excludes everyone, a queued writer holds
 * back readers that come later, and a writer that gives up lets them in. The queue cannot be
 * observed directly, so the tests probe it with try_read, which fails while a writer waits even
 * though only a reader holds the lock. The last test mixes readers and writers on four threads and
 * counts who is inside.
 */
#include "tarnel_scheduler/AsyncRwLock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "Yield.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

using test::yield;

// Polls until `pred` holds (bounded), for states only visible through try_*.
Task<bool> eventually(std::function<bool()> pred) {
    // Tests before the first sleep, so a condition that already holds costs no delay. After 500
    // rounds of at least 1 ms it gives up with false, which fails the caller's expectation instead
    // of hanging the test.
    for (int i = 0; i < 500; ++i) {
        if (pred()) co_return true;
        co_await sleep(1ms);
    }
    co_return false;
}

TEST(AsyncRwLock, ReadersShareAndExcludeWriters) {
    AsyncRwLock lock;
    auto r1 = lock.try_read();
    auto r2 = lock.try_read();
    EXPECT_TRUE(r1 && r2);
    EXPECT_FALSE(lock.try_write().has_value());
    // Both read guards have to go before try_write can succeed.
    r1.reset();
    r2.reset();
    auto w = lock.try_write();
    EXPECT_TRUE(w);
    EXPECT_FALSE(lock.try_read().has_value());
    EXPECT_FALSE(lock.try_write().has_value());
}

TEST(AsyncRwLock, QueuedWriterHoldsBackLaterReaders) {
    Runtime runtime(4);
    AsyncRwLock lock;
    std::mutex m;
    std::vector<std::string> order;
    auto record = [&](std::string what) {
        std::lock_guard l(m);
        order.push_back(std::move(what));
    };
    runtime.block_on([&]() -> Task<void> {
        auto writer = [&]() -> Task<void> {
            auto w = co_await lock.write();
            record("writer");
            co_await sleep(5ms);
        };
        auto reader = [&]() -> Task<void> {
            auto r = co_await lock.read();
            record("late reader");
        };
        TaskGroup group;
        auto first = co_await lock.read();
        group.spawn(writer());
        // The writer is queued once a fresh reader can no longer get in.
        auto writer_queued = [&] { return !lock.try_read().has_value(); };
        EXPECT_TRUE(co_await eventually(writer_queued));
        group.spawn(reader());
        // Time for the late reader to get in if the queued writer did not hold it back. It would
        // then have recorded itself before the check below.
        co_await sleep(20ms);
        {
            std::lock_guard l(m);
            EXPECT_TRUE(order.empty());  // the late reader waits behind the writer
        }
        // Releasing the first reader admits the writer, and the writer's release after its 5 ms
        // admits the late reader.
        first.unlock();
        co_await group.wait();
    }());
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
}

TEST(AsyncRwLock, CancelledWriterLetsReadersBehindItIn) {
    Runtime runtime(4);
    AsyncRwLock lock;
    std::atomic<bool> late_reader_in{false};
    runtime.block_on([&]() -> Task<void> {
        auto writer = [&]() -> Task<void> {
            auto r = co_await with_timeout(lock.write(), 30ms);
            EXPECT_TRUE(!r.ok() && r.error().is<TimeoutError>());
        };
        auto reader = [&]() -> Task<void> {
            auto r = co_await lock.read();
            late_reader_in = true;
        };
        TaskGroup group;
        // Held until the end of this coroutine, so the writer can never get the lock and its wait
        // has to end by time-out.
        auto first = co_await lock.read();
        group.spawn(writer());
        auto writer_queued = [&] { return !lock.try_read().has_value(); };
        EXPECT_TRUE(co_await eventually(writer_queued));
        group.spawn(reader());
        // The first reader is still held: only the writer's time-out can let it in.
        auto late_reader_entered = [&] { return late_reader_in.load(); };
        EXPECT_TRUE(co_await eventually(late_reader_entered));
        co_await group.wait();
    }());
}

TEST(AsyncRwLock, WritersAreExclusiveUnderContention) {
    Runtime runtime(4);
    AsyncRwLock lock;
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> violated{false};
    int value = 0;
    runtime.block_on([&]() -> Task<void> {
        auto worker = [&](int t) -> Task<void> {
            for (int i = 0; i < 50; ++i) {
                // Shifting by the task number makes tasks write in different rounds: task 0 writes
                // at i = 0, 3, 6 and so on, task 1 at i = 2, 5, 8.
                if ((t + i) % 3 == 0) {
                    auto w = co_await lock.write();
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) violated = true;
                    // Read, suspend, then write: a second writer let in meanwhile would store the
                    // same number and lose an increment.
                    int seen = value;
                    co_await yield();
                    value = seen + 1;
                    writers.fetch_sub(1);
                } else {
                    auto r = co_await lock.read();
                    readers.fetch_add(1);
                    // Other readers are allowed here, so only the writer count is tested.
                    if (writers.load() != 0) violated = true;
                    co_await yield();
                    readers.fetch_sub(1);
                }
            }
        };
        TaskGroup group;
        for (int t = 0; t < 8; ++t) group.spawn(worker(t));
        co_await group.wait();
    }());
    EXPECT_FALSE(violated.load());
    // Counts the write rounds by the same rule as the workers: tasks 0, 2, 3, 5 and 6 write 17
    // times, tasks 1, 4 and 7 write 16 times, 133 in all.
    int expected = 0;
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 50; ++i) expected += (t + i) % 3 == 0;
    EXPECT_EQ(value, expected);
}

}  // namespace
}  // namespace tarnel::rt

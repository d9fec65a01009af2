/*
 * Exercises three wrappers that hand out their value through a lock: a blocking one for threads,
 * and an exclusive and a reader-writer one that tasks await. The contention tests raise a and b in
 * separate steps with a yield in between, so a broken lock shows up as unequal fields or a wrong
 * total. The try_ calls afterwards run outside the runtime, once the group has been waited for and
 * no task holds a guard.
 */
#include "tarnel_scheduler/Locked.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "Yield.hpp"

namespace tarnel::rt {
namespace {

using test::yield;

struct Pair {
    int a = 0;
    int b = 0;  // always equal to a outside the lock
};

TEST(Locked, ThreadsChangeTheValueOnlyUnderTheLock) {
    Locked<Pair> pair;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto g = pair.lock();
                ++g->a;
                // Invites another thread in while a is one ahead of b.
                std::this_thread::yield();
                ++g->b;
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto& shared = pair;
    shared.with([](const Pair& p) {
        // 4 threads times 2000 passes.
        EXPECT_EQ(p.a, 8000);
        EXPECT_EQ(p.b, 8000);
    });
}

TEST(Locked, GuardHoldsTheLockForItsScopeOrUntilUnlock) {
    Locked<std::string> text("start");
    EXPECT_EQ(text.with([](std::string& s) { return s + "!"; }), "start!");

    auto guard = text.lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        text.with([](std::string& s) { s += " other"; });
        entered = true;
    });
    // Gives the other thread time to reach the lock. If it starts late, the check below still
    // holds, so slowness cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    *guard += " first";
    auto moved = std::move(guard);  // the lock moves with the guard
    EXPECT_FALSE(entered.load());
    // Has to come before the join: the other thread needs this lock to finish, so joining first
    // would hang.
    moved.unlock();
    other.join();
    EXPECT_EQ(text.with([](const std::string& s) { return s; }), "start first other");
}

TEST(AsyncLocked, TasksExcludeEachOtherAcrossAwaits) {
    Runtime runtime(4);
    AsyncLocked<Pair> pair;
    runtime.block_on([&]() -> Task<void> {
        auto worker = [&]() -> Task<void> {
            for (int i = 0; i < 100; ++i) {
                auto g = co_await pair.lock();
                ++g->a;
                co_await yield();  // other tasks run while the lock is held
                ++g->b;
                EXPECT_EQ(g->a, g->b);
            }
        };
        TaskGroup group;
        for (int t = 0; t < 8; ++t) group.spawn(worker());
        co_await group.wait();
    }());
    auto g = pair.try_lock();
    ASSERT_TRUE(g);
    // 8 workers times 100 passes.
    EXPECT_EQ((*g)->a, 800);
    EXPECT_EQ((*g)->b, 800);
}

TEST(AsyncLocked, GuardReleasesAtScopeEndAndOnUnlock) {
    AsyncLocked<int> value(1);
    {
        auto g = value.try_lock();
        ASSERT_TRUE(g);
        EXPECT_TRUE(value.is_locked());
        EXPECT_FALSE(value.try_lock());
    }
    EXPECT_FALSE(value.is_locked());
    auto g = value.try_lock();
    ASSERT_TRUE(g);
    **g = 2;
    g->unlock();
    EXPECT_FALSE(value.is_locked());
    // The temporary guard lives until the end of the full expression, so the value is read under
    // the lock.
    EXPECT_EQ(**value.try_lock(), 2);
}

TEST(RwLocked, ReadersShareAndWritersExclude) {
    Runtime runtime(4);
    RwLocked<Pair> pair;
    runtime.block_on([&]() -> Task<void> {
        auto writer = [&]() -> Task<void> {
            for (int i = 0; i < 50; ++i) {
                auto g = co_await pair.write();
                ++g->a;
                co_await yield();
                ++g->b;
            }
        };
        auto reader = [&]() -> Task<void> {
            for (int i = 0; i < 50; ++i) {
                auto g = co_await pair.read();
                // A reference, not a copy: a writer let in during the yield would change what the
                // check below compares.
                const Pair& seen = *g;
                co_await yield();
                EXPECT_EQ(seen.a, seen.b);
            }
        };
        TaskGroup group;
        for (int t = 0; t < 4; ++t) {
            group.spawn(writer());
            group.spawn(reader());
        }
        co_await group.wait();
    }());
    auto r1 = pair.try_read();
    auto r2 = pair.try_read();
    ASSERT_TRUE(r1 && r2);
    // 4 writers times 50 passes; readers add nothing.
    EXPECT_EQ((*r1)->a, 200);
    EXPECT_FALSE(pair.try_write());
    // One reader leaves by unlock and the other by destroying its guard; the write lock is free
    // only after both.
    r1->unlock();
    r2.reset();
    EXPECT_TRUE(pair.try_write());
}

}  // namespace
}  // namespace tarnel::rt

#include "tarnel_scheduler/CpuPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/UsableCores.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::rt {
namespace {

TEST(CpuPool, RunsClosuresOffTheRuntimeAndBorrowsCallerState) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        std::vector<int> data(1000);
        std::iota(data.begin(), data.end(), 1);
        auto caller = std::this_thread::get_id();
        std::thread::id worker;
        auto add_up = [&] {
            worker = std::this_thread::get_id();
            return std::accumulate(data.begin(), data.end(), 0L);
        };
        long sum = co_await cpu_block(add_up);
        EXPECT_EQ(sum, 500500);
        EXPECT_NE(worker, caller);

        int touched = 0;
        auto touch = [&] { touched = 1; };
        co_await cpu_block(touch);
        EXPECT_EQ(touched, 1);
    }());
    EXPECT_EQ(CpuPool::global().size(), platform::usable_core_count());
}

TEST(CpuPool, FailuresCompleteTheWait) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        std::string what;
        try {
            auto throwing = []() -> int { throw std::runtime_error("bad archive"); };
            co_await cpu_block(throwing);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, "bad archive");

        auto throwing = []() -> Result<int> { throw std::runtime_error("bad image"); };
        auto thrown = co_await cpu_block(throwing);
        EXPECT_FALSE(thrown.ok());
        EXPECT_EQ(thrown.error().display(), "CPU job failed: bad image");

        auto failing = []() -> Result<int> { return Error::msg("not a PNG"); };
        auto returned = co_await cpu_block(failing);
        EXPECT_FALSE(returned.ok());
        EXPECT_EQ(returned.error().display(), "not a PNG");
    }());
}

TEST(CpuPool, LocalPoolRunsQueuedJobsBeforeJoining) {
    std::atomic<int> ran{0};
    {
        CpuPool pool(2);
        for (int i = 0; i < 50; ++i) pool.submit([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

thread_local bool t_started_as_pool_thread = false;

// Every thread either pool starts runs the start set for pool threads before
// its first job; threads started before it was set, and others, do not.
TEST(CpuPool, PoolThreadsRunTheStartSetForThemFirst) {
    set_pool_thread_start([] { t_started_as_pool_thread = true; });
    std::atomic<int> started{0}, ran{0};
    auto job = [&] {
        ++ran;
        if (t_started_as_pool_thread) ++started;
    };
    {
        CpuPool cpu(2);
        BlockingPool blocking(4);
        for (int i = 0; i < 20; ++i) {
            cpu.submit(job);
            blocking.submit(job);
        }
        testkit::eventually([&] { return ran.load() >= 40; }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    }
    set_pool_thread_start(nullptr);
    EXPECT_EQ(started.load(), 40);
    EXPECT_FALSE(t_started_as_pool_thread);
    std::atomic<bool> unset_ran{false}, unset_started{true};
    {
        CpuPool cpu(1);
        cpu.submit([&] {
            unset_started = t_started_as_pool_thread;
            unset_ran = true;
        });
    }
    EXPECT_TRUE(unset_ran.load());
    EXPECT_FALSE(unset_started.load());
}

// Jobs one after another run on the thread that went idle last, whichever of
// the pool's idle threads has waited longest: its processor is still awake
// and its caches warm.
TEST(CpuPool, JobsOneAfterAnotherRunOnTheThreadIdleLast) {
    constexpr int kThreads = 4;
    CpuPool cpu(kThreads);
    BlockingPool blocking(kThreads);
    const auto each = [&](auto submit) {
        // Every thread busy at once first, so that all of them wait afterwards.
        std::atomic<int> started{0};
        for (int i = 0; i < kThreads; ++i)
            submit([&] {
                ++started;
                testkit::eventually([&] { return started.load() == kThreads; }, std::chrono::seconds(10),
                                    std::chrono::milliseconds(1));
            });
        testkit::eventually([&] { return started.load() == kThreads; }, std::chrono::seconds(10),
                            std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::thread::id> ran_on;
        for (int i = 0; i < 12; ++i) {
            std::atomic<bool> done{false};
            std::thread::id on;
            submit([&] {
                on = std::this_thread::get_id();
                done = true;
            });
            testkit::eventually([&] { return done.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(1));
            ran_on.push_back(on);
            // Time for the thread to wait again (one that has not yet takes
            // the next job itself, which is no different).
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // (The first few may meet a thread of the first round that waits only now.)
        return std::set<std::thread::id>(ran_on.begin() + 4, ran_on.end()).size();
    };
    EXPECT_EQ(each([&](auto job) { cpu.submit(job); }), 1u) << "the CPU pool";
    EXPECT_EQ(each([&](auto job) { blocking.submit(job); }), 1u) << "the blocking pool";
}

}  // namespace
}  // namespace tarnel::rt

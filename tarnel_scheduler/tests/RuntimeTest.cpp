#include "tarnel_scheduler/Runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarnel::rt {
namespace {

TEST(Runtime, SpawnBlockingReturnsValueAndException) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        int v = co_await spawn_blocking([] { return 41 + 1; });
        EXPECT_EQ(v, 42);
        bool thrown = false;
        try {
            co_await spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "boom";
        }
        EXPECT_TRUE(thrown);
    }());
}

TEST(Runtime, BlockingPoolRunsJobsConcurrently) {
    Runtime runtime(2, 8);
    std::atomic<int> inside{0}, peak{0};
    // Coroutine arguments, not lambda captures: the frames outlive the lambdas.
    auto job = [](std::atomic<int>* in, std::atomic<int>* top) -> Task<void> {
        auto work = [in, top] {
            int now = ++*in;
            int p = top->load();
            while (now > p && !top->compare_exchange_weak(p, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            --*in;
        };
        co_await spawn_blocking(std::move(work));
    };
    runtime.block_on([](auto job, std::atomic<int>* in, std::atomic<int>* top) -> Task<void> {
        for (int i = 0; i < 4; ++i) spawn(job(in, top));
        co_await sleep(std::chrono::milliseconds(300));
    }(job, &inside, &peak));
    EXPECT_GE(peak.load(), 2);
}

}  // namespace
}  // namespace tarnel::rt

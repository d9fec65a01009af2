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
    runtime.block_on([&]() -> Task<void> {
        std::vector<Task<void>> tasks;
        for (int i = 0; i < 4; ++i) {
            spawn([&]() -> Task<void> {
                co_await spawn_blocking([&] {
                    int now = ++inside;
                    int p = peak.load();
                    while (now > p && !peak.compare_exchange_weak(p, now)) {}
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    --inside;
                });
            }());
        }
        co_await sleep(std::chrono::milliseconds(300));
    }());
    EXPECT_GE(peak.load(), 2);
}

}  // namespace
}  // namespace tarnel::rt

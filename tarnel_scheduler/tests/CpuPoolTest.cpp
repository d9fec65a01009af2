#include "tarnel_scheduler/CpuPool.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/UsableCores.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::rt {
namespace {

TEST(CpuPool, RunsClosuresOffTheRuntimeAndBorrowsCallerState) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        std::vector<int> data(1000);
        std::iota(data.begin(), data.end(), 1);
        auto caller = std::this_thread::get_id();
        std::thread::id worker;
        long sum = co_await cpu_block([&] {
            worker = std::this_thread::get_id();
            return std::accumulate(data.begin(), data.end(), 0L);
        });
        EXPECT_EQ(sum, 500500);
        EXPECT_NE(worker, caller);

        int touched = 0;
        co_await cpu_block([&] { touched = 1; });
        EXPECT_EQ(touched, 1);
    }());
    EXPECT_EQ(CpuPool::global().size(), platform::usable_core_count());
}

TEST(CpuPool, FailuresCompleteTheWait) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        std::string what;
        try {
            co_await cpu_block([]() -> int { throw std::runtime_error("bad archive"); });
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, "bad archive");

        auto thrown = co_await cpu_block([]() -> Result<int> { throw std::runtime_error("bad image"); });
        EXPECT_FALSE(thrown.ok());
        EXPECT_EQ(thrown.error().display(), "CPU job failed: bad image");

        auto returned = co_await cpu_block([]() -> Result<int> { return Error::msg("not a PNG"); });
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

}  // namespace
}  // namespace tarnel::rt

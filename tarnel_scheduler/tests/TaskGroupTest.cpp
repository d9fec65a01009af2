/*
 * Checks how a TaskGroup counts, awaits and cancels the tasks spawned into it. Tasks run at once
 * on the runtime's threads and share atomics with the test's coroutine, while FailureLog collects
 * what the group reports about tasks that threw. A real exception must show up there, a
 * cancellation must not. The lambdas capture by reference, so they and the counters have to
 * outlive the tasks.
 */
#include "tarnel_scheduler/TaskGroup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/tests/FailureLog.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::FailureLog;

TEST(TaskGroup, WaitAwaitsEveryTaskAndReportsFailures) {
    Runtime runtime(4);
    FailureLog failures;
    std::atomic<int> finished{0};
    std::atomic<bool> go{false};  // held until the running tasks are counted
    runtime.block_on([&]() -> Task<void> {
        auto work = [&](int ms) -> Task<void> {
            while (!go) co_await sleep(1ms);
            co_await sleep(std::chrono::milliseconds(ms));
            ++finished;
        };
        auto failing = [&]() -> Task<void> {
            while (!go) co_await sleep(1ms);
            throw std::runtime_error("disk full");
        };
        TaskGroup group;
        co_await group.wait();  // empty: completes at once
        for (int ms : {15, 5, 10}) group.spawn(work(ms));
        group.spawn(failing(), "writer");
        // Exact only because go is still false: three workers and the failing task are all held in
        // their loops, so none can have left the count.
        EXPECT_EQ(group.running(), 4u);
        go = true;
        co_await group.wait();
        EXPECT_EQ(group.running(), 0u);
    }());
    EXPECT_EQ(finished.load(), 3);
    // The name given at the spawn comes before the exception's text. The failure neither stops the
    // other three tasks nor comes out of wait().
    EXPECT_EQ(failures.take(), (std::vector<std::string>{"writer: disk full"}));
}

TEST(TaskGroup, CancelStopsPendingAwaitsQuietly) {
    Runtime runtime(4);
    FailureLog failures;
    std::atomic<int> aborted{0};
    std::atomic<bool> late_task_ran{false};
    auto started = Clock::now();
    runtime.block_on([&]() -> Task<void> {
        auto sleeper = [&]() -> Task<void> {
            try {
                co_await sleep(10s);
            } catch (const boost::system::system_error&) {
                // Counts the cut sleep and then rethrows, so that the group sees the task end as
                // cancelled.
                ++aborted;
                throw;
            }
        };
        auto late = [&]() -> Task<void> {
            late_task_ran = true;
            co_return;
        };
        // Both sides of a race end cancelled: that is a cancelled task too (a
        // connection streaming events while it watches its socket).
        auto racing = [&]() -> Task<void> {
            using namespace boost::asio::experimental::awaitable_operators;
            // Adds two sleepers to the four spawned alone, which makes the 6 aborted sleeps
            // expected at the end.
            co_await (sleeper() || sleeper());
        };
        TaskGroup group;
        for (int i = 0; i < 4; ++i) group.spawn(sleeper());
        group.spawn(racing(), "racing");
        // Lets the sleepers reach their sleep before the cancel; one that had not entered its try
        // block yet would not be counted.
        co_await sleep(10ms);
        group.cancel();
        EXPECT_TRUE(group.token().is_cancelled());
        group.spawn(late());  // refused after cancel
        co_await group.wait();
    }());
    // The sleeps last 10 s, so ending within one second shows that they were cut short.
    EXPECT_LT(Clock::now() - started, 1s);
    EXPECT_EQ(aborted.load(), 6);
    EXPECT_FALSE(late_task_ran.load());
    EXPECT_EQ(failures.take(), std::vector<std::string>{});
}

TEST(TaskGroup, DestroyingTheGroupCancelsItsTasks) {
    Runtime runtime(2);
    std::atomic<int> ended{0};
    runtime.block_on([&]() -> Task<void> {
        auto sleeper = [&]() -> Task<void> {
            // Counts in its destructor, so the task is counted however its frame ends, by an
            // exception or by destruction.
            struct Count {
                std::atomic<int>& n;
                ~Count() { ++n; }
            } count{ended};
            co_await sleep(10s);
        };
        {
            TaskGroup group;
            group.spawn(sleeper());
            group.spawn(sleeper());
            co_await sleep(5ms);
        }
        // The group is gone and can no longer be waited for, so the test polls, for 200 rounds of
        // 1 ms at the least. That is far below the 10 s sleep, so a sleep that simply ran out
        // could not pass for a cancelled one.
        for (int i = 0; i < 200 && ended.load() < 2; ++i) co_await sleep(1ms);
    }());
    EXPECT_EQ(ended.load(), 2);
}

}  // namespace
}  // namespace tarnel::rt

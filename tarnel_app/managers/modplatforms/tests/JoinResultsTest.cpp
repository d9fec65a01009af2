/*
 * Checks that join_results gives its values in list order, picks the failure by list order rather
 * than by time, and does not return to a cancelled caller while requests are still running. The
 * requests are timed coroutines that count their own ending, and the tests read that counter.
 */
#include "tarnel_app/managers/modplatforms/JoinResults.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/system/system_error.hpp>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::modplatforms {
namespace {

using namespace std::chrono_literals;

// A platform request: cancelled, it still answers (with an error value, as a
// web request does once its transfer has stopped), a while later.
rt::Task<Result<int>> request(int value, std::chrono::milliseconds takes, std::atomic<int>& ended) {
    // The destructor counts the ending on each way out, whether a value, a failure or a
    // cancellation.
    struct End {
        std::atomic<int>& n;
        ~End() { ++n; }
    } end{ended};
    // Without this, Asio would throw at the next co_await after a cancellation, and the slow
    // ending below could not be awaited.
    co_await rt::asio::this_coro::throw_if_cancelled(false);
    auto waiting = rt::sleep(takes);
    // C++ does not allow co_await inside a catch handler, so the handler only sets a flag and the
    // waiting is done after it.
    bool cancelled = false;
    try {
        co_await std::move(waiting);
    } catch (const boost::system::system_error&) {
        cancelled = true;
    }
    if (cancelled) {
        // A blocking sleep on a thread is not cut short by the cancellation.
        auto stopping = rt::spawn_blocking([] { std::this_thread::sleep_for(50ms); });
        co_await std::move(stopping);
        co_return Error::msg("the request was cancelled");
    }
    // A negative value asks for a failure: -1 ends as "request 1 failed".
    if (value < 0) co_return Error::msg("request " + std::to_string(-value) + " failed");
    co_return value;
}

TEST(JoinResults, ValuesInListOrderOrTheFirstFailureInListOrder) {
    rt::Runtime runtime(2);
    std::atomic<int> ended{0};
    runtime.block_on([](std::atomic<int>& ended) -> rt::Task<void> {
        std::vector<rt::Task<Result<int>>> tasks;
        tasks.push_back(request(1, 30ms, ended));
        tasks.push_back(request(2, 1ms, ended));
        auto joined = join_results(std::move(tasks));
        auto values = co_await std::move(joined);
        EXPECT_TRUE(values.ok());
        // ASSERT_ macros contain a plain return, which a coroutine cannot have, so the checks here
        // are EXPECT_ with a guard.
        if (values.ok()) {
            EXPECT_EQ(*values, (std::vector<int>{1, 2}));
        }

        std::vector<rt::Task<Result<int>>> failing;
        failing.push_back(request(-1, 30ms, ended));  // fails last, but comes first
        failing.push_back(request(-2, 1ms, ended));
        auto joined_failing = join_results(std::move(failing));
        auto failed = co_await std::move(joined_failing);
        EXPECT_FALSE(failed.ok());
        if (!failed.ok()) {
            EXPECT_EQ(failed.error().display(), "request 1 failed");
        }
    }(ended));
    // Two joins of two requests: the failing pair also ran to its end.
    EXPECT_EQ(ended.load(), 4);
}

// A caller cut off (here by a time-out) waits until every request has
// answered: they write their answers into the join's frame.
TEST(JoinResults, ACutOffCallerWaitsForEveryRequest) {
    rt::Runtime runtime(2);
    std::atomic<int> ended{0};
    // Starts at -1, which no count can be, so a body that never got to the reading shows up.
    int ended_at_time_out = -1;
    runtime.block_on([](std::atomic<int>& ended, int& ended_at_time_out) -> rt::Task<void> {
        std::vector<rt::Task<Result<int>>> tasks;
        // The requests would take 30 s, so the 100 ms limit cancels all three, and each needs
        // about 50 ms more to answer.
        for (int i = 0; i < 3; ++i) tasks.push_back(request(i, 30s, ended));
        auto joined = join_results(std::move(tasks));
        auto bounded = rt::with_timeout(std::move(joined), 100ms);
        auto r = co_await std::move(bounded);
        EXPECT_FALSE(r.ok());
        if (!r.ok()) {
            EXPECT_TRUE(r.error().is<rt::TimeoutError>()) << r.error().display();
        }
        // Read as soon as the time-out returns; a later reading could include requests that ended
        // afterwards.
        ended_at_time_out = ended.load();
    }(ended, ended_at_time_out));
    EXPECT_EQ(ended_at_time_out, 3);
}

}  // namespace
}  // namespace tarnel::modplatforms

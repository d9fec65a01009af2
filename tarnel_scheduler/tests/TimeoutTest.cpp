/*
 * Exercises with_timeout and race on a live Runtime with short real delays. The coroutines run
 * inside block_on, which holds the test thread until they finish, so the elapsed-time checks after
 * it cover the whole run. The long sleeps stand for work that has to be cancelled: waiting them
 * out would break the one-second bound.
 */
#include "tarnel_scheduler/Timeout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/system/system_error.hpp>
#include <stdexcept>
#include <string>

#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Task<int> value_after(std::chrono::milliseconds d, int v) {
    co_await sleep(d);
    co_return v;
}

TEST(Timeout, CancelsTheInnerOperationOnTimeOut) {
    Runtime runtime(4);
    std::atomic<bool> inner_aborted{false};
    auto started = Clock::now();
    // The closure is a temporary that lives until the end of this full expression, so its captured
    // references stay valid while block_on runs the coroutine.
    runtime.block_on([&]() -> Task<void> {
        auto inner = [&]() -> Task<int> {
            try {
                co_await sleep(10s);
            } catch (const boost::system::system_error&) {
                inner_aborted = true;
                // Rethrowing lets the cancelled task end with its exception; swallowing it would
                // go on to co_return 1.
                throw;
            }
            co_return 1;
        };
        auto r = co_await with_timeout(inner(), 20ms);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is<TimeoutError>());
        EXPECT_EQ(r.error().display(), "deadline has elapsed");
        // The inner task has finished by the time with_timeout returns.
        EXPECT_TRUE(inner_aborted.load());
    }());
    EXPECT_LT(Clock::now() - started, 1s);
}

TEST(Timeout, PassesResultsThrough) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto v = co_await with_timeout(value_after(1ms, 7), 1s);
        EXPECT_EQ(v.value(), 7);

        auto done = co_await with_timeout(sleep(1ms), 1s);
        EXPECT_TRUE(done.ok());

        // A task yielding a Result keeps its own error, without nesting.
        auto failing = []() -> Task<Result<int>> { co_return Error::msg("no such instance"); };
        Result<int> r = co_await with_timeout(failing(), 1s);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "no such instance");

        // The unreachable co_return makes this lambda a coroutine. Without it the exception would
        // leave the call throwing() itself, before with_timeout had a task to await.
        auto throwing = []() -> Task<int> { throw std::runtime_error("boom"); co_return 0; };
        std::string what;
        try {
            co_await with_timeout(throwing(), 1s);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, "boom");
    }());
}

TEST(Race, FirstToFinishWins) {
    Runtime runtime(4);
    runtime.block_on([]() -> Task<void> {
        auto a = co_await race(value_after(1ms, 1), value_after(500ms, 2));
        // Both alternatives are int, so only the index tells which task won, and std::get has to
        // select by position.
        EXPECT_EQ(a.index(), 0u);
        EXPECT_EQ(std::get<0>(a), 1);
        auto b = co_await race(value_after(500ms, 1), value_after(1ms, 2));
        EXPECT_EQ(b.index(), 1u);
        EXPECT_EQ(std::get<1>(b), 2);
    }());
}

TEST(Timeout, NestedTimeoutsCancelInward) {
    Runtime runtime(4);
    auto started = Clock::now();
    runtime.block_on([]() -> Task<void> {
        // The outer limit fires first and must reach the innermost sleep.
        auto inner = []() -> Task<Result<void>> { co_return co_await with_timeout(sleep(10s), 5s); };
        auto r = co_await with_timeout(inner(), 20ms);
        EXPECT_TRUE(!r.ok() && r.error().is<TimeoutError>());
    }());
    // One second lies between the outer 20 ms and the inner 5 s, so passing shows that the inner
    // limit was not waited for.
    EXPECT_LT(Clock::now() - started, 1s);
}

}  // namespace
}  // namespace tarnel::rt

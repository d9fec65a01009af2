#include "tarnel_scheduler/Combinators.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/system/system_error.hpp>

#include "platform/UsableCores.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/tests/Yield.hpp"

namespace tarnel::rt::combinators_test {
namespace {

constexpr auto kLong = std::chrono::seconds(30);  // a wait that only a cancellation ends

// Counts the tasks running at once. Each task waits until the pool is full (or
// every task has started), so a run that keeps its bound reaches it exactly and
// a run that breaks it shows more.
struct Occupancy {
    std::size_t total;
    std::size_t limit;
    std::atomic<std::size_t> in_flight{0}, started{0}, most{0};

    Task<std::size_t> task(std::size_t i) {
        const std::size_t now = ++in_flight;
        ++started;
        std::size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        for (int spins = 0; in_flight.load() < limit && started.load() < total && spins < 100000; ++spins)
            co_await test::yield();
        --in_flight;
        co_return i;
    }
};

// Counts into `ended` when a task's frame goes, so a test can tell that
// cancelled tasks really finished.
struct EndCounter {
    std::atomic<int>& ended;
    ~EndCounter() { ++ended; }
};

// A task that only a cancellation ends in time, and one that fails at once;
// each counts into `ended` when its frame goes.
Task<Result<int>> waits_long(std::atomic<int>& ended) {
    EndCounter end{ended};
    co_await sleep(kLong);
    co_return 1;
}
Task<Result<int>> fails_at_once(std::atomic<int>& ended, std::string message) {
    EndCounter end{ended};
    co_return Error::msg(std::move(message));
}

TEST(RunAtMost, KeepsItsBoundAndListOrder) {
    Runtime runtime(4);
    for (std::size_t limit : {1, 3, 10}) {
        Occupancy occupancy{10, std::min<std::size_t>(limit, 10)};
        std::vector<std::size_t> results;
        runtime.block_on([](Occupancy& o, std::size_t limit, std::vector<std::size_t>& out) -> Task<void> {
            std::vector<Task<std::size_t>> tasks;
            for (std::size_t i = 0; i < o.total; ++i) tasks.push_back(o.task(i));
            out = co_await run_at_most(limit, std::move(tasks));
        }(occupancy, limit, results));
        EXPECT_EQ(occupancy.most.load(), std::min<std::size_t>(limit, 10)) << "limit " << limit;
        EXPECT_EQ(results, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "limit " << limit;
    }
}

// Later tasks finish first; each task runs to its end whatever the others
// yield, and an empty list completes at once.
TEST(RunAtMost, ResultsFollowTheListNotTheFinishingOrder) {
    Runtime runtime(4);
    std::vector<Result<int>> results;
    std::vector<int> finished;
    std::mutex mutex;
    runtime.block_on([&]() -> Task<void> {
        auto task = [&](int i) -> Task<Result<int>> {
            for (int k = 0; k < (6 - i) * 20; ++k) co_await test::yield();
            {
                std::lock_guard lock(mutex);
                finished.push_back(i);
            }
            if (i % 2) co_return Error::msg("failed " + std::to_string(i));
            co_return i * 10;
        };
        std::vector<Task<Result<int>>> tasks;
        for (int i = 0; i < 6; ++i) tasks.push_back(task(i));
        results = co_await join_all(std::move(tasks));
        std::vector<Task<Result<int>>> no_tasks;
        auto none = co_await join_all(std::move(no_tasks));
        EXPECT_TRUE(none.empty());
        std::vector<Task<void>> no_void_tasks;
        co_await run_at_most(2, std::move(no_void_tasks));
    }());
    ASSERT_EQ(results.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        if (i % 2) EXPECT_EQ(results[i].error().display(), "failed " + std::to_string(i));
        else EXPECT_EQ(results[i].value(), i * 10);
    }
    EXPECT_EQ(finished.size(), 6u);
}

// A task that throws cancels the running ones, starts no more, and its
// exception comes out once the cancelled tasks have ended.
TEST(RunAtMost, AnExceptionCancelsTheRestAndIsRethrownAfterThem) {
    Runtime runtime(4);
    std::atomic<int> started{0}, ended{0};
    std::string caught;
    int ended_when_caught = -1;
    runtime.block_on([&]() -> Task<void> {
        auto sleeper = [&]() -> Task<void> {
            ++started;
            EndCounter end{ended};
            co_await sleep(kLong);
        };
        auto thrower = [&]() -> Task<void> {
            ++started;
            EndCounter end{ended};
            while (started.load() < 3) co_await test::yield();
            throw std::runtime_error("disk full");
        };
        std::vector<Task<void>> tasks;
        tasks.push_back(sleeper());
        tasks.push_back(sleeper());
        tasks.push_back(thrower());
        for (int i = 0; i < 5; ++i) tasks.push_back(sleeper());
        try {
            co_await run_at_most(3, std::move(tasks));
        } catch (const std::runtime_error& e) {
            caught = e.what();
            ended_when_caught = ended.load();
        }
    }());
    EXPECT_EQ(caught, "disk full");
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(ended_when_caught, 3);
}

// Cancelling the caller (here: its task group) cancels the running tasks,
// starts no more, and the combinator ends with operation_aborted only after them.
TEST(RunAtMost, CancellingTheCallerCancelsTheTasksAndWaitsForThem) {
    Runtime runtime(4);
    std::atomic<int> started{0}, ended{0};
    std::atomic<bool> aborted{false};
    int ended_when_aborted = -1;
    runtime.block_on([&]() -> Task<void> {
        auto sleeper = [&]() -> Task<int> {
            ++started;
            EndCounter end{ended};
            co_await sleep(kLong);
            co_return 1;
        };
        auto caller = [&]() -> Task<void> {
            std::vector<Task<int>> tasks;
            for (int i = 0; i < 5; ++i) tasks.push_back(sleeper());
            try {
                co_await run_at_most(2, std::move(tasks));
            } catch (const boost::system::system_error& e) {
                aborted = e.code() == asio::error::operation_aborted;
                ended_when_aborted = ended.load();
                throw;
            }
        };
        TaskGroup group;
        group.spawn(caller(), "caller");
        while (started.load() < 2) co_await test::yield();
        group.cancel();
        co_await group.wait();
    }());
    EXPECT_TRUE(aborted.load());
    EXPECT_EQ(started.load(), 2);
    EXPECT_EQ(ended_when_aborted, 2);
}

// The runtime may end as soon as the run has: the last blocking task's pool
// thread must be done with the runtime by then. Short tasks, some failing, a
// small limit and many runtimes make the end of a run and the end of its
// runtime close together (the sanitizers catch what the pool thread still touches).
TEST(RunAtMost, TheRuntimeCanEndRightAfterARunOfBlockingTasks) {
    constexpr int kRuns = 300;
    constexpr int kTasks = 12;
    // Threads that keep every processor busy, so that a pool thread is often
    // preempted in the middle of handing its completion over.
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < platform::usable_core_count(); ++i)
        busy.emplace_back([&stop] {
            while (!stop.load()) std::this_thread::yield();
        });
    struct Join {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Join() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    } join{stop, busy};
    for (int run = 0; run < kRuns; ++run) {
        std::vector<Result<void>> results;
        {
            Runtime runtime(2);
            runtime.block_on([](std::vector<Result<void>>& out) -> Task<void> {
                std::vector<Task<Result<void>>> tasks;
                for (int i = 0; i < kTasks; ++i) {
                    auto job = [i]() -> Result<void> {
                        if (i % 3 == 1) return Error::msg("task " + std::to_string(i) + " failed");
                        return ok();
                    };
                    tasks.push_back(spawn_blocking(std::move(job)));
                }
                out = co_await run_at_most(3, std::move(tasks));
            }(results));
        }
        ASSERT_EQ(results.size(), static_cast<std::size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i) ASSERT_EQ(results[i].ok(), i % 3 != 1) << "run " << run << ", task " << i;
    }
}

TEST(FirstSuccess, OneAtATimeTriesInOrderUntilOneSucceeds) {
    Runtime runtime(2);
    std::vector<int> tried;
    Result<std::string> won = Error::msg("unset");
    runtime.block_on([&]() -> Task<void> {
        auto attempt = [&](int i, bool succeeds) -> Task<Result<std::string>> {
            tried.push_back(i);  // one at a time: no lock needed
            co_await test::yield();
            if (!succeeds) co_return Error::msg("mirror " + std::to_string(i) + " failed");
            co_return "from mirror " + std::to_string(i);
        };
        std::vector<Task<Result<std::string>>> tasks;
        for (int i = 0; i < 4; ++i) tasks.push_back(attempt(i, i == 2));
        won = co_await first_success(1, std::move(tasks));
    }());
    ASSERT_TRUE(won.ok());
    EXPECT_EQ(*won, "from mirror 2");
    EXPECT_EQ(tried, (std::vector<int>{0, 1, 2}));
}

TEST(FirstSuccess, TheWinnerCancelsTheOthersAndAFailureDoesNot) {
    Runtime runtime(4);
    std::atomic<int> ended{0};
    Result<int> won = Error::msg("unset");
    runtime.block_on([&]() -> Task<void> {
        auto fast = [&]() -> Task<Result<int>> {
            EndCounter end{ended};
            for (int k = 0; k < 50; ++k) co_await test::yield();  // after the failure, as a rule
            co_return 7;
        };
        std::vector<Task<Result<int>>> tasks;
        tasks.push_back(waits_long(ended));
        tasks.push_back(fails_at_once(ended, "no"));
        tasks.push_back(fast());
        tasks.push_back(waits_long(ended));
        won = co_await first_success(4, std::move(tasks));
    }());
    ASSERT_TRUE(won.ok());
    EXPECT_EQ(*won, 7);
    EXPECT_EQ(ended.load(), 4);
}

TEST(FirstSuccess, WhenAllFailEveryErrorIsKeptInListOrder) {
    Runtime runtime(4);
    Result<void> out;
    runtime.block_on([&]() -> Task<void> {
        auto fails = [](int i) -> Task<Result<void>> {
            for (int k = 0; k < (3 - i) * 10; ++k) co_await test::yield();
            co_return Error::msg("error " + std::to_string(i));
        };
        std::vector<Task<Result<void>>> tasks;
        for (int i = 0; i < 3; ++i) tasks.push_back(fails(i));
        out = co_await first_success(3, std::move(tasks));
    }());
    ASSERT_FALSE(out.ok());
    const auto* all = out.error().find<AllFailed>();
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->errors().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(all->errors()[i].display(), "error " + std::to_string(i));
    EXPECT_EQ(out.error().display_chain(), "all 3 attempts failed: error 2");
}

TEST(Both, BothSucceedingGiveBothValues) {
    Runtime runtime(4);
    Result<std::pair<int, std::string>> out = Error::msg("unset");
    runtime.block_on([&]() -> Task<void> {
        auto number = []() -> Task<Result<int>> {
            for (int k = 0; k < 30; ++k) co_await test::yield();  // finishes second, as a rule
            co_return 4;
        };
        auto text = []() -> Task<Result<std::string>> { co_return std::string("four"); };
        out = co_await both(number(), text());
    }());
    ASSERT_TRUE(out.ok()) << out.error().display();
    EXPECT_EQ(out->first, 4);
    EXPECT_EQ(out->second, "four");
}

// Whichever side fails, its error is the answer and the other side, still
// waiting, is cancelled and has finished when both returns.
TEST(Both, TheFirstFailureCancelsTheOtherAndIsTheError) {
    Runtime runtime(4);
    for (const bool left_fails : {true, false}) {
        std::atomic<int> ended{0};
        Result<std::pair<int, int>> out = Error::msg("unset");
        const auto started = std::chrono::steady_clock::now();
        runtime.block_on([&]() -> Task<void> {
            if (left_fails) out = co_await both(fails_at_once(ended, "refused"), waits_long(ended));
            else out = co_await both(waits_long(ended), fails_at_once(ended, "refused"));
        }());
        ASSERT_FALSE(out.ok()) << "left fails: " << left_fails;
        EXPECT_EQ(out.error().display(), "refused");
        EXPECT_EQ(ended.load(), 2);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kLong / 2);
    }
}

}  // namespace
}  // namespace tarnel::rt::combinators_test

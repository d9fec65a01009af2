/*
 * Checks that a task which borrows from its caller's frame is over before that caller unwinds,
 * even when the caller is cancelled. A lender coroutine lends a list to a task through run_to_end;
 * a cut-off cancels the lender, run_to_end passes that on through the stop token, and the task
 * writes to the list once more before it ends. The lender records what it saw in Seen, which the
 * test reads after block_on has returned. The later tests cover plain values, exceptions, and an
 * exception thrown in answer to the stop.
 */
#include "tarnel_scheduler/RunToEnd.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "tarnel_scheduler/tests/FailureLog.hpp"
#include "tarnel_scheduler/tests/Yield.hpp"

namespace tarnel::rt::run_to_end_test {
namespace {

using namespace std::chrono_literals;

// What the caller saw when its wait ended.
struct Seen {
    // Atomic because another task polls it while the borrowing task may run on a different thread.
    // The plain fields are read only after block_on returns.
    std::atomic<bool> started{false};
    bool aborted = false;
    bool stop_cancelled = false;
    std::vector<std::string> lent_when_aborted;
};

// Uses the caller's list until its end, which comes a while after `stop`:
// a sleep that no cancellation through the runtime may cut.
Task<void> uses_until_stopped(std::vector<std::string>& lent, CancellationToken stop, Seen& seen) {
    seen.started = true;
    co_await stop.cancelled();
    co_await sleep(50ms);
    // Touches the caller's list as late as possible. If the caller's wait ended early, this line
    // would be missing from its copy, or would write to a list already destroyed.
    lent.push_back("written after the stop");
}

// The list lives in this frame only.
Task<void> lender(Seen& seen) {
    std::vector<std::string> lent;
    CancellationToken stop;
    try {
        // The same token goes to the task and to run_to_end: the one waits on it, the other
        // cancels it when this coroutine is cancelled.
        auto running = run_to_end(uses_until_stopped(lent, stop, seen), stop);
        co_await std::move(running);
    } catch (const boost::system::system_error& e) {
        seen.aborted = e.code() == asio::error::operation_aborted;
        seen.stop_cancelled = stop.is_cancelled();
        // Copied at the moment the wait ends, so it shows whether the task's last write came
        // before that.
        seen.lent_when_aborted = lent;
        // Passed on so that whoever cut the caller off sees it end as cancelled and not as a
        // normal return.
        throw;
    }
}

// Keeps a cut-off from coming before the borrowing task runs, in which case there would be nothing
// to stop.
Task<void> started(const Seen& seen) {
    while (!seen.started) co_await test::yield();
}

// One way of cutting a caller off: cut takes the caller's task, runs it and cancels it by its own
// means. It must return only when the caller has ended, as the test then reads Seen.
struct CutCase {
    const char* name;
    std::function<Task<void>(Task<void>, const Seen&)> cut;
};

// However the caller is cut off, the task is stopped through its token and
// ends before the caller's wait does; the caller then gets operation_aborted.
TEST(RunToEnd, CancellingTheCallerStopsTheTaskAndWaitsForItsEnd) {
    const CutCase cases[] = {
        {"a cancelled group",
         [](Task<void> caller, const Seen& seen) -> Task<void> {
             TaskGroup group;
             group.spawn(std::move(caller), "caller");
             co_await started(seen);
             group.cancel();
             co_await group.wait();
         }},
        {"an aborted handle",
         [](Task<void> caller, const Seen& seen) -> Task<void> {
             JoinHandle<void> handle(std::move(caller), "caller");
             co_await started(seen);
             handle.abort_handle().abort();
             try {
                 co_await handle.join();
             } catch (const boost::system::system_error&) {
             }
         }},
        {"a race it loses",
         [](Task<void> caller, const Seen& seen) -> Task<void> {
             // The other side finishes as soon as the borrowing task has started, while the caller
             // still waits for a stop, so the caller is sure to lose.
             auto raced = race(std::move(caller), started(seen));
             (void)co_await std::move(raced);
         }},
        {"a time-out",
         [](Task<void> caller, const Seen&) -> Task<void> {
             // Nothing else cancels the token, so the caller cannot finish in time and the 200 ms
             // always run out.
             auto bounded = with_timeout(std::move(caller), 200ms);
             (void)co_await std::move(bounded);
         }},
    };
    Runtime runtime(4);
    test::FailureLog failures;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        runtime.block_on(c.cut(lender(seen), seen));
        EXPECT_TRUE(seen.aborted);
        EXPECT_TRUE(seen.stop_cancelled);
        EXPECT_EQ(seen.lent_when_aborted, std::vector<std::string>{"written after the stop"});
    }
    // A caller ended by cancellation must not be logged as a failed task, in any of the four
    // cases.
    EXPECT_TRUE(failures.take().empty());
}

TEST(RunToEnd, PassesValuesAndExceptionsThrough) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto value = []() -> Task<int> {
            co_await test::yield();
            co_return 7;
        };
        auto seven = run_to_end(value(), CancellationToken());
        EXPECT_EQ(co_await std::move(seven), 7);

        auto thrower = []() -> Task<void> {
            co_await test::yield();
            throw std::runtime_error("disk full");
        };
        std::string caught;
        try {
            auto failing = run_to_end(thrower(), CancellationToken());
            co_await std::move(failing);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        EXPECT_EQ(caught, "disk full");
    }());
}

// A task that ends with an exception of its own after the stop gives that
// exception, not the cancellation.
TEST(RunToEnd, TheTasksOwnFailureWinsOverTheCancellation) {
    Runtime runtime(2);
    std::string caught;
    runtime.block_on([](std::string& caught) -> Task<void> {
        auto fails_on_stop = [](CancellationToken stop) -> Task<void> {
            co_await stop.cancelled();
            throw std::runtime_error("could not remove the part file");
        };
        // The lambda is passed by value and the string by reference: the frame then owns its copy
        // of the first, and the result lands in the test's own variable, which outlives block_on.
        auto caller = [](std::string& caught, decltype(fails_on_stop) make) -> Task<void> {
            CancellationToken stop;
            try {
                auto running = run_to_end(make(stop), stop);
                co_await std::move(running);
            } catch (const std::runtime_error& e) {
                // boost's system_error is itself a std::runtime_error, so a cancellation would be
                // caught here too. Only the comparison of the text at the end tells the two apart.
                caught = e.what();
            }
        };
        auto bounded = with_timeout(caller(caught, fails_on_stop), 200ms);
        (void)co_await std::move(bounded);
    }(caught));
    EXPECT_EQ(caught, "could not remove the part file");
}

}  // namespace
}  // namespace tarnel::rt::run_to_end_test

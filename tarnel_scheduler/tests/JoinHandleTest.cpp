#include "tarnel_scheduler/JoinHandle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/tests/FailureLog.hpp"
#include "tarnel_scheduler/tests/Yield.hpp"

namespace tarnel::rt::join_handle_test {
namespace {

struct Ended {
    std::atomic<int>& n;
    ~Ended() { ++n; }
};

TEST(JoinHandle, JoinYieldsTheValueOrRethrows) {
    Runtime runtime(2);
    test::FailureLog failures;
    runtime.block_on([]() -> Task<void> {
        std::atomic<bool> go{false};
        auto value = [&]() -> Task<std::string> {
            while (!go) co_await test::yield();
            co_return "written";
        };
        auto thrower = []() -> Task<void> {
            co_await test::yield();
            throw std::runtime_error("bad index");
        };
        JoinHandle<std::string> a(value(), "index");
        JoinHandle<void> b(thrower(), "thrower");
        go = true;  // the handles' tasks run beside this one
        EXPECT_EQ(co_await a.join(), "written");
        std::string caught;
        try {
            co_await b.join();
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        EXPECT_EQ(caught, "bad index");
    }());
    EXPECT_TRUE(failures.take().empty()) << "a joined failure is the joiner's";
}

// A handle dropped unjoined cancels its task; a failure nobody joined is reported.
TEST(JoinHandle, DroppingCancelsAndReportsUnjoinedFailures) {
    Runtime runtime(2);
    test::FailureLog failures;
    std::atomic<int> ended{0};
    runtime.block_on([&]() -> Task<void> {
        auto sleeper = [&]() -> Task<int> {
            Ended end{ended};
            co_await sleep(std::chrono::seconds(30));
            co_return 1;
        };
        auto thrower = [&]() -> Task<void> {
            Ended end{ended};
            throw std::runtime_error("lost write");
            co_return;
        };
        {
            JoinHandle<int> dropped(sleeper(), "sleeper");
            JoinHandle<void> failed(thrower(), "writer");
            while (ended.load() < 1) co_await test::yield();  // the thrower has ended
        }
        // The failure may be reported from the task's own strand, after its frame has gone.
        for (int i = 0; i < 100000 && (ended.load() < 2 || failures.count() < 1); ++i) co_await test::yield();
    }());
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(failures.take(), (std::vector<std::string>{"writer: lost write"}));
}

// An abort handle stops the task where it waits, while the handle still owns
// it and joins its end; after the end it has no effect.
TEST(JoinHandle, AbortStopsTheTaskWhileTheHandleJoinsIt) {
    Runtime runtime(2);
    test::FailureLog failures;
    runtime.block_on([]() -> Task<void> {
        auto sleeper = []() -> Task<int> {
            co_await sleep(std::chrono::seconds(30));
            co_return 1;
        };
        JoinHandle<int> handle(sleeper(), "sleeper");
        AbortHandle abort = handle.abort_handle();
        const auto start = std::chrono::steady_clock::now();
        abort.abort();
        bool aborted = false;
        try {
            co_await handle.join();
        } catch (const boost::system::system_error& e) {
            aborted = e.code() == boost::asio::error::operation_aborted;
        }
        EXPECT_TRUE(aborted);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        abort.abort();  // ended: nothing to stop
    }());
    AbortHandle orphan;
    {
        runtime.block_on([&]() -> Task<void> {
            auto quick = []() -> Task<int> { co_return 2; };
            JoinHandle<int> handle(quick(), "quick");
            orphan = handle.abort_handle();
            EXPECT_EQ(co_await handle.join(), 2);
        }());
    }
    orphan.abort();  // the task and its handle are gone
    EXPECT_TRUE(failures.take().empty());
}

}  // namespace
}  // namespace tarnel::rt::join_handle_test

/*
 * Checks that in_span makes a span current for the whole of an awaited coroutine, even as it
 * suspends and resumes on different pool threads, and that the span is gone afterwards. The
 * fixture sets up a logger first; the tests then run coroutines on a four-thread pool and block on
 * a future until they finish. Waiting on that future also makes it correct to read the results
 * from the test thread.
 */
#include "tarnel_core/log/InSpan.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "LogTempDir.hpp"
#include "tarnel_core/log/LogSetup.hpp"

namespace tarnel::log {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr const char* kInSpanVar = "TARNEL_LOG_IN_SPAN_TEST";

class InSpan : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(kInSpanVar, "trace", 1);
        ::testing::internal::CaptureStdout();
        auto guard = setup_logger(dir_.path(), kInSpanVar);
        ::testing::internal::GetCapturedStdout();
        // Checked only after the stdout capture has ended, so that a failure message is not
        // swallowed by it.
        ASSERT_TRUE(guard.ok());
        guard_ = std::move(guard).value();
    }
    void TearDown() override {
        guard_.release();
        ::unsetenv(kInSpanVar);
    }

    testing::TempDir dir_;
    LogGuard guard_;
    // Declared last and so destroyed first: the pool's threads are joined before the guard and the
    // directory go away.
    asio::thread_pool pool_{4};
};

// Awaits timers (resuming on any of the pool's threads) and notes the current span each time.
asio::awaitable<int> note_spans(std::vector<const SpanData*>& seen, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
        co_await timer.async_wait(asio::use_awaitable);
        // Only the pointer is kept, as identity is all that the tests compare.
        seen.push_back(Span::current().data());
    }
    co_return rounds;
}

TEST_F(InSpan, TheSpanIsCurrentAfterEveryAwaitAndOnlyThere) {
    const Span span("tarnel_app::api", "api::instance.getGroups");
    // With an empty span, data could be null and the comparisons below would prove nothing.
    ASSERT_FALSE(span.is_none());
    std::vector<const SpanData*> seen;
    const SpanData* after = span.data();  // to be overwritten after the await
    auto outer = [&]() -> asio::awaitable<int> {
        // Calling note_spans only creates the coroutine; its body first runs when in_span awaits
        // it, with the span already current.
        auto body = note_spans(seen, 20);
        const int n = co_await in_span(span, std::move(body));
        after = Span::current().data();
        co_return n;
    };
    // The coroutine uses the lambda's captures, so outer must stay alive until get returns.
    auto running = outer();
    EXPECT_EQ(asio::co_spawn(pool_, std::move(running), asio::use_future).get(), 20);
    ASSERT_EQ(seen.size(), 20u);
    for (const SpanData* s : seen) EXPECT_EQ(s, span.data());
    EXPECT_EQ(after, nullptr);
}

TEST_F(InSpan, FailuresPassThroughAndAnEmptySpanChangesNothing) {
    auto failing = []() -> asio::awaitable<void> {
        // Suspends once before throwing, so the exception comes from a resumed coroutine and not
        // from its first step.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        throw std::runtime_error("broken");
    };
    auto outer = [&]() -> asio::awaitable<void> {
        auto body = failing();
        co_await in_span(Span("tarnel_app::api", "api::x"), std::move(body));
    };
    auto running = outer();
    // use_future stores the exception and get rethrows it here, with its type kept across in_span
    // and the pool.
    EXPECT_THROW(asio::co_spawn(pool_, std::move(running), asio::use_future).get(), std::runtime_error);

    std::vector<const SpanData*> seen;
    auto plain = [&]() -> asio::awaitable<int> {
        auto body = note_spans(seen, 3);
        co_return co_await in_span(Span(), std::move(body));
    };
    auto unspanned = plain();
    EXPECT_EQ(asio::co_spawn(pool_, std::move(unspanned), asio::use_future).get(), 3);
    // One null for each of the three rounds: an empty span leaves no current span.
    EXPECT_EQ(seen, std::vector<const SpanData*>(3, nullptr));
}

}  // namespace
}  // namespace tarnel::log

#include "tarnel_core/log/InSpan.hpp"

#include <exception>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnel::log::detail {
namespace {

namespace asio = boost::asio;
namespace execution = asio::execution;

// An executor that enters a span around every function it runs, then hands it
// to the executor it wraps. A coroutine spawned on it resumes only through it.
class SpanExecutor {
public:
    SpanExecutor(asio::any_io_executor inner, Span span) : inner_(std::move(inner)), span_(std::move(span)) {}

    template <class F>
    void execute(F&& f) const {
        inner_.execute([span = span_, f = std::forward<F>(f)]() mutable {
            auto entered = span.enter();
            std::move(f)();
        });
    }

    asio::execution_context& query(execution::context_as_t<asio::execution_context&>) const noexcept {
        return asio::query(inner_, execution::context);
    }
    template <class Property>
        requires asio::can_query<const asio::any_io_executor&, Property>::value
    auto query(const Property& p) const {
        return asio::query(inner_, p);
    }

    SpanExecutor require(const execution::blocking_t::never_t& p) const {
        return SpanExecutor(asio::require(inner_, p), span_);
    }
    template <class Property>
        requires asio::can_prefer<const asio::any_io_executor&, Property>::value
    SpanExecutor prefer(const Property& p) const {
        return SpanExecutor(asio::prefer(inner_, p), span_);
    }

    bool operator==(const SpanExecutor& other) const noexcept {
        return inner_ == other.inner_ && span_.data() == other.span_.data();
    }
    bool operator!=(const SpanExecutor& other) const noexcept { return !(*this == other); }

private:
    asio::any_io_executor inner_;
    Span span_;
};

}  // namespace

asio::awaitable<void> run_in_span(Span span, asio::awaitable<void> task) {
    auto ex = co_await asio::this_coro::executor;
    std::exception_ptr failure;
    try {
        co_await asio::co_spawn(SpanExecutor(ex, std::move(span)), std::move(task), asio::use_awaitable);
    } catch (...) {
        failure = std::current_exception();
    }
    // The task's completion may resume this coroutine inline, still inside the
    // span's executor: continue from a fresh start on our own executor.
    co_await asio::post(ex, asio::use_awaitable);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnel::log::detail

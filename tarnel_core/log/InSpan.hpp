#pragma once
// Runs a coroutine inside a span: whichever thread resumes it, after every
// await, the span is current, for the coroutine and for all it awaits or
// starts on its executor. (A SpanGuard covers synchronous code only.)
//
//   co_return co_await log::in_span(log::Span(kTarget, "api::" + key), body());
//
// An empty span (filtered out) costs nothing: the task is awaited directly.

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "tarnel_core/log/Span.hpp"

namespace tarnel::log {

namespace detail {
boost::asio::awaitable<void> run_in_span(Span span, boost::asio::awaitable<void> task);

template <class T>
boost::asio::awaitable<void> keep_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}
}  // namespace detail

template <class T>
boost::asio::awaitable<T> in_span(Span span, boost::asio::awaitable<T> task) {
    if constexpr (std::is_void_v<T>) {
        if (span.is_none()) co_await std::move(task);
        else co_await detail::run_in_span(std::move(span), std::move(task));
    } else {
        if (span.is_none()) co_return co_await std::move(task);
        std::optional<T> out;
        auto keeping = detail::keep_result(std::move(task), out);
        co_await detail::run_in_span(std::move(span), std::move(keeping));
        co_return std::move(*out);
    }
}

}  // namespace tarnel::log

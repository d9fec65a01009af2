#pragma once
// Bounds the time a task may take: on time-out the task is cancelled (and
// awaited) and the result is a TimeoutError.

#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::rt {

class TimeoutError final : public ErrorValue {
public:
    std::string display() const override { return "deadline has elapsed"; }
    std::string_view type_name() const override { return "TimeoutError"; }
};

namespace detail {
template <class T>
struct TimeoutResult {
    using type = Result<T>;
};
template <class U>
struct TimeoutResult<Result<U>> {
    using type = Result<U>;
};
}  // namespace detail

// Result<T> of the task, or TimeoutError; a task that already yields a Result
// gives it unchanged (no nesting). Exceptions of the task propagate.
template <class T>
auto with_timeout(Task<T> task, std::chrono::steady_clock::duration limit)
    -> Task<typename detail::TimeoutResult<T>::type> {
    auto r = co_await race(std::move(task), sleep(limit));
    if (r.index() == 1) co_return TimeoutError{};
    if constexpr (std::is_void_v<T>) co_return ok();
    else co_return std::move(std::get<0>(r));
}

}  // namespace tarnel::rt

#pragma once
// Races two tasks: the first to finish wins and the other is cancelled. The race
// completes only once both have finished, so nothing is left running and the
// tasks may refer to the caller's locals. Each task runs on a strand of its own.

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

namespace detail {
template <class T>
struct RaceValue {
    using type = T;
};
template <>
struct RaceValue<void> {
    using type = std::monostate;
};

struct RaceOutcome {
    std::size_t winner = 0;
    std::exception_ptr error[2];
};

// Runs both tasks until both have finished; cancelling the caller cancels both.
Task<RaceOutcome> run_race(Task<void> first, Task<void> second);

template <class T>
Task<void> store_into(Task<T> task, std::optional<typename RaceValue<T>::type>& out) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        out.emplace();
    } else {
        out.emplace(co_await std::move(task));
    }
}
}  // namespace detail

// The value of the task that finished first (index 0 or 1; std::monostate for a
// void task). When the winner failed, its exception is rethrown.
template <class A, class B>
auto race(Task<A> a, Task<B> b)
    -> Task<std::variant<typename detail::RaceValue<A>::type, typename detail::RaceValue<B>::type>> {
    using Out = std::variant<typename detail::RaceValue<A>::type, typename detail::RaceValue<B>::type>;
    std::optional<typename detail::RaceValue<A>::type> first;
    std::optional<typename detail::RaceValue<B>::type> second;
    auto outcome = co_await detail::run_race(detail::store_into(std::move(a), first),
                                             detail::store_into(std::move(b), second));
    if (outcome.error[outcome.winner]) std::rethrow_exception(outcome.error[outcome.winner]);
    if (outcome.winner == 0) co_return Out(std::in_place_index<0>, std::move(*first));
    co_return Out(std::in_place_index<1>, std::move(*second));
}

}  // namespace tarnel::rt

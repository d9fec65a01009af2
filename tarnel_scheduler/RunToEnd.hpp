#pragma once
// Awaits a task that a cancellation of its caller does not cut short: for a
// task that uses what its caller lent it (a list taken by reference, a sink
// that captures the caller's locals) until it ends, however it is cancelled.
//
//   auto fetching = rt::run_to_end(fetch(files, token), token);
//   auto fetched = co_await std::move(fetching);
//
// Cancelling the caller (a race it loses, a time-out, an aborted JoinHandle, a
// cancelled TaskGroup) cancels `stop`, which the task honours, and the wait
// goes on until the task has ended; then it throws operation_aborted (the
// task's own exception instead, when it ended with one). Otherwise it yields
// the task's value or rethrows its exception. A caller already cancelled
// when it awaits this gets operation_aborted there, as at any await, and the
// task never starts.
//
// The task runs on a strand of its own and is never cancelled through the
// runtime: it must end promptly once `stop` is cancelled, or its caller waits
// as long.

#include <optional>
#include <type_traits>

#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

namespace detail {
// Runs `task` until its end; throws operation_aborted afterwards when the
// caller was cancelled meanwhile.
Task<void> run_to_end_core(Task<void> task, CancellationToken stop);
}  // namespace detail

template <class T>
Task<T> run_to_end(Task<T> task, CancellationToken stop) {
    std::optional<typename detail::RaceValue<T>::type> out;
    auto stored = detail::store_into(std::move(task), out);
    auto ending = detail::run_to_end_core(std::move(stored), std::move(stop));
    co_await std::move(ending);
    if constexpr (!std::is_void_v<T>) co_return std::move(*out);
}

}  // namespace tarnel::rt

#pragma once
// Running a list of tasks together.
//
//   run_at_most(limit, tasks)    at most `limit` at once, started in list order;
//                                the results in list order. Every task runs to
//                                its end whatever the others yield: a caller that
//                                wants the first failure looks for it in the
//                                results, so the failure reported does not depend
//                                on which task happened to finish first.
//   join_all(tasks)              all at once, results in list order.
//   first_success(limit, tasks)  tasks yielding Result, at most `limit` at once,
//                                started in list order; the first to succeed
//                                wins, the running ones are cancelled and the
//                                others never start. With a limit of 1 they are
//                                tried one after the other (mirrors, fallbacks).
//                                When all fail: an AllFailed error holding every
//                                error in list order (the last one is its source).
//   both(a, b)                   two tasks yielding Result at once: both values,
//                                or the first failure, which cancels the other
//                                and is the error.
//
// Common to all: each task runs on a strand of its own; the combinator completes
// only once every task it started has finished, so the tasks may refer to the
// caller's locals. Cancelling the caller cancels the running tasks and starts no
// more; the combinator then throws operation_aborted once they have finished.
// A task that throws cancels the others like a cancelled caller; its exception
// is rethrown once they have all finished.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

// Every task of a first_success failed.
class AllFailed final : public ErrorValue {
public:
    explicit AllFailed(std::vector<Error> errors) : errors_(std::move(errors)) {}
    std::string display() const override;
    std::string_view type_name() const override { return "AllFailed"; }
    // In list order.
    const std::vector<Error>& errors() const { return errors_; }

private:
    std::vector<Error> errors_;
};

namespace detail {

struct BoundedOutcome {
    // The task whose `finished` check stopped the run, if one did.
    std::optional<std::size_t> stopped_by;
};

// Starts make(i) for i in [0, count), at most `limit` (at least 1) at once, in
// index order. When task i has finished without an exception, `finished(i)`
// (if given) says whether to stop: no task starts any more and the running ones
// are cancelled. `finished` may run on several threads at once, for distinct i.
Task<BoundedOutcome> run_bounded(std::size_t count, std::size_t limit, std::function<Task<void>(std::size_t)> make,
                                 std::function<bool(std::size_t)> finished);

template <class T>
Task<void> store_result(Task<T> task, std::optional<T>& slot) {
    slot.emplace(co_await std::move(task));
}

}  // namespace detail

template <class T>
    requires(!std::is_void_v<T>)
Task<std::vector<T>> run_at_most(std::size_t limit, std::vector<Task<T>> tasks) {
    std::vector<std::optional<T>> slots(tasks.size());
    auto make = [&](std::size_t i) { return detail::store_result(std::move(tasks[i]), slots[i]); };
    co_await detail::run_bounded(tasks.size(), limit, std::move(make), nullptr);
    std::vector<T> out;
    out.reserve(slots.size());
    for (auto& slot : slots) out.push_back(std::move(*slot));
    co_return out;
}

Task<void> run_at_most(std::size_t limit, std::vector<Task<void>> tasks);

template <class T>
auto join_all(std::vector<Task<T>> tasks) {
    const std::size_t n = tasks.size();
    return run_at_most(n, std::move(tasks));
}

template <class T>
Task<Result<T>> first_success(std::size_t limit, std::vector<Task<Result<T>>> tasks) {
    std::vector<std::optional<Result<T>>> slots(tasks.size());
    auto make = [&](std::size_t i) { return detail::store_result(std::move(tasks[i]), slots[i]); };
    auto succeeded = [&](std::size_t i) { return slots[i]->ok(); };
    auto outcome = co_await detail::run_bounded(tasks.size(), limit, std::move(make), std::move(succeeded));
    if (outcome.stopped_by) co_return std::move(*slots[*outcome.stopped_by]);
    std::vector<Error> errors;
    for (auto& slot : slots)
        if (slot) errors.push_back(std::move(*slot).error());
    if (errors.empty()) co_return AllFailed({});
    Error last = errors.back();
    co_return Error::wrap(AllFailed(std::move(errors)), std::move(last));
}

template <class A, class B>
    requires(!std::is_void_v<A> && !std::is_void_v<B>)
Task<Result<std::pair<A, B>>> both(Task<Result<A>> a, Task<Result<B>> b) {
    std::optional<Result<A>> first;
    std::optional<Result<B>> second;
    auto make = [&](std::size_t i) {
        return i == 0 ? detail::store_result(std::move(a), first) : detail::store_result(std::move(b), second);
    };
    auto failed = [&](std::size_t i) { return i == 0 ? !first->ok() : !second->ok(); };
    auto outcome = co_await detail::run_bounded(2, 2, std::move(make), std::move(failed));
    if (outcome.stopped_by) {
        if (*outcome.stopped_by == 0) co_return std::move(*first).error();
        co_return std::move(*second).error();
    }
    co_return std::pair<A, B>{std::move(*first).value(), std::move(*second).value()};
}

}  // namespace tarnel::rt

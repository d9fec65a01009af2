#pragma once
// Running a closure on a thread of the caller's own (a database connection's
// thread, a pool) and awaiting its result on the awaiting coroutine's executor.

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

// Hands `f` as one Job to `submit`, which must run it once; the awaiting
// coroutine resumes on its own executor after `f` has run and been destroyed.
// An exception thrown by `f` is rethrown to the awaiting coroutine.
template <class F, class Submit>
auto offload(F f, Submit submit) -> Task<std::invoke_result_t<F>> {
    return detail::offload(std::move(f), std::move(submit));
}

}  // namespace tarnel::rt

#pragma once
// The process-wide CPU pool (one thread per logical processor, started on first
// use) and `cpu_block`, which runs CPU-heavy work there and awaits it without
// occupying a runtime worker.

#include <memory>
#include <string>
#include <type_traits>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class CpuPool {
public:
    explicit CpuPool(unsigned threads);
    // Runs the jobs still queued, then joins the threads.
    ~CpuPool();
    CpuPool(const CpuPool&) = delete;
    CpuPool& operator=(const CpuPool&) = delete;

    // Lives until the process ends.
    static CpuPool& global();

    void submit(Job job);
    unsigned size() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

Error cpu_job_failure(std::exception_ptr e);
}  // namespace detail

// Runs `f` once on the global CPU pool and returns its value. The closure may
// refer to the caller's locals: the caller stays suspended until it returned.
// A closure returning a Result has an exception turned into the Result's error;
// any other closure's exception is rethrown to the caller.
template <class F>
auto cpu_block(F f) -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto submit = [](Job job) { CpuPool::global().submit(std::move(job)); };
    if constexpr (detail::IsResult<R>::value) {
        auto guarded = [f = std::move(f)]() mutable -> R {
            try {
                return f();
            } catch (...) {
                return detail::cpu_job_failure(std::current_exception());
            }
        };
        return detail::offload(std::move(guarded), submit);
    } else {
        return detail::offload(std::move(f), submit);
    }
}

}  // namespace tarnel::rt

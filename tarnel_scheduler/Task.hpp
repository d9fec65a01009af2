#pragma once
// What most code of the async runtime needs without the io_context: the task
// and executor types, spawning, sleeping and running blocking closures on the
// blocking pool. The runtime itself is in Runtime.hpp.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_core/ExternTemplate.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;
using Executor = asio::any_io_executor;

class BlockingPool;

// A move-only nullary job.
class Job {
public:
    Job() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Job>)
    Job(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}  // NOLINT
    void operator()() { impl_->call(); }
    explicit operator bool() const { return impl_ != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call() = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F fn) : f(std::move(fn)) {}
        void call() override { f(); }
        F f;
    };
    std::unique_ptr<Base> impl_;
};

Executor executor();
// Where long transfers and file work run (the downloader's workers): threads of
// their own that give way to the workers and to the threads answering requests
// when processors are short, so that an install does not delay an answer.
// Nothing that starts a thread or a process meant to run at the usual priority
// runs there: both would inherit the lower one.
Executor bulk_executor();

// Hook called when a detached task fails with an exception (crash reporting installs it).
void set_task_failure_hook(std::function<void(const std::string& task, const std::string& what)> hook);
void report_task_failure(const std::string& task, std::exception_ptr e);

// Starts `task` detached; an exception that escapes it ends only that task and
// is written to standard error and to the failure hook.
void spawn(Task<void> task, std::string name = "task");
void spawn(Executor ex, Task<void> task, std::string name = "task");

Task<void> sleep(std::chrono::steady_clock::duration d);

namespace detail {
template <class R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};

// Hands `job` to `submit` and resumes the awaiting coroutine on its own
// executor once the job has run. `job` must not throw. Once the completion is
// posted the coroutine may finish and its runtime go away, so the job is
// destroyed first and the completion carries the only reference to the
// executor (the handler's); a runtime that ends waits for the job and until
// that post has returned, since asio::post still touches the context after
// queuing (wait_for_outside_posts).
Task<void> hand_off(Job job, std::function<void(Job)> submit);

// Hands `job` to `submit`, then answers what the job left in `outcome`. One
// coroutine per result type, shared by every closure that returns it.
template <class R>
Task<R> await_outcome(Job job, std::shared_ptr<Outcome<R>> outcome, std::function<void(Job)> submit) {
    auto handed = hand_off(std::move(job), std::move(submit));
    co_await std::move(handed);
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

// Runs `f` on `submit` and resumes the awaiting coroutine on its own executor.
// `f` is destroyed before the coroutine resumes. Nothing runs before the task
// is awaited; only the job that wraps `f` is made per closure type.
template <class F, class Submit>
auto offload(F f, Submit submit) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto outcome = std::make_shared<Outcome<R>>();
    Job job([fn = std::optional<F>(std::move(f)), outcome]() mutable {
        try {
            if constexpr (std::is_void_v<R>) (*fn)();
            else outcome->value.emplace((*fn)());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        fn.reset();
    });
    return await_outcome<R>(std::move(job), std::move(outcome), std::function<void(Job)>(std::move(submit)));
}
}  // namespace detail

// Hands a job to the blocking pool of the current runtime.
void submit_blocking(Job job);

// Runs a blocking closure on the blocking pool and awaits its result.
template <class F>
auto spawn_blocking(F f) -> Task<std::invoke_result_t<F>> {
    return detail::offload(std::move(f), [](Job job) { submit_blocking(std::move(job)); });
}

}  // namespace tarnel::rt

// The coroutine machinery of the tasks that most files await, instantiated once
// in Task.cpp (see ExternTemplate.hpp).
#define TARNEL_RT_TASK_CLASSES(PREFIX, T)                                     \
    PREFIX(class boost::asio::awaitable<T, boost::asio::any_io_executor>)    \
    PREFIX(class boost::asio::detail::awaitable_frame<T, boost::asio::any_io_executor>)
#define TARNEL_RT_TASKS(PREFIX)                                                           \
    PREFIX(class boost::asio::detail::awaitable_frame_base<boost::asio::any_io_executor>) \
    PREFIX(class boost::asio::detail::awaitable_thread<boost::asio::any_io_executor>)     \
    TARNEL_RT_TASK_CLASSES(PREFIX, void)                                                  \
    TARNEL_RT_TASK_CLASSES(PREFIX, bool)                                                  \
    TARNEL_RT_TASK_CLASSES(PREFIX, int)                                                   \
    TARNEL_RT_TASK_CLASSES(PREFIX, std::string)                                           \
    TARNEL_RT_TASK_CLASSES(PREFIX, tarnel::Result<void>)                                  \
    TARNEL_RT_TASK_CLASSES(PREFIX, tarnel::Result<std::string>)                           \
    TARNEL_RT_TASK_CLASSES(PREFIX, tarnel::Result<std::optional<std::string>>)            \
    TARNEL_RT_TASK_CLASSES(PREFIX, tarnel::Result<bool>)                                  \
    TARNEL_RT_TASK_CLASSES(PREFIX, tarnel::Result<int>)                                   \
    TARNEL_RT_TASK_CLASSES(PREFIX, tarnel::Result<long>)

TARNEL_RT_TASKS(TARNEL_EXTERN_TEMPLATE)

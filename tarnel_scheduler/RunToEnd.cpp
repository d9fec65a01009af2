#include "tarnel_scheduler/RunToEnd.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "tarnel_scheduler/Branch.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt::detail {
namespace {

struct EndState : SyncState {
    explicit EndState(CancellationToken token) : stop(std::move(token)) {}

    const CancellationToken stop;
    bool finished = false;
    bool cut = false;  // the caller was cancelled
    std::exception_ptr error;
    WaitList waiters;

    // The caller is cancelled: the task is asked to stop, and the wait goes on.
    void cancel(Waiter&) override {
        cut = true;
        stop.cancel();
    }
};

}  // namespace

Task<void> run_to_end_core(Task<void> task, CancellationToken stop) {
    auto ex = co_await asio::this_coro::executor;
    auto state = std::make_shared<EndState>(std::move(stop));
    // Never under the lock: the task may run, and finish, inline. The branch
    // lives until the task ends, and nothing cancels it.
    Branch::start(ex, std::move(task), [state](std::exception_ptr e) {
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->error = e;
        state->waiters.wake_all();
    });
    // The task refers to the caller's frame: this wait must not end early
    // because the caller was cancelled (the task is stopped instead).
    const bool throws = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) {
        {
            std::lock_guard lock(state->mutex);
            state->cut = true;
        }
        state->stop.cancel();
    }
    auto enqueue = [&](const WaiterPtr& w) {
        if (state->finished) return false;
        state->waiters.push(w);
        return true;
    };
    co_await suspend(state, std::move(enqueue));
    co_await asio::this_coro::throw_if_cancelled(throws);
    std::exception_ptr error;
    bool cut;
    {
        std::lock_guard lock(state->mutex);
        error = state->error;
        cut = state->cut;
    }
    if (error) std::rethrow_exception(error);
    if (cut) throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace tarnel::rt::detail

#include "tarnel_scheduler/Combinators.hpp"

#include <map>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "tarnel_scheduler/Branch.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

std::string AllFailed::display() const {
    if (errors_.empty()) return "there was nothing to try";
    return "all " + std::to_string(errors_.size()) + " attempts failed";
}

Task<void> run_at_most(std::size_t limit, std::vector<Task<void>> tasks) {
    auto make = [&](std::size_t i) { return std::move(tasks[i]); };
    co_await detail::run_bounded(tasks.size(), limit, std::move(make), nullptr);
}

namespace detail {
namespace {

struct BoundedState : SyncState, std::enable_shared_from_this<BoundedState> {
    BoundedState(Executor e, std::size_t n, std::size_t l, std::function<Task<void>(std::size_t)> m,
                 std::function<bool(std::size_t)> f)
        : ex(std::move(e)), count(n), limit(l == 0 ? 1 : l), make(std::move(m)), finished(std::move(f)) {}

    Executor ex;
    const std::size_t count;
    const std::size_t limit;
    std::function<Task<void>(std::size_t)> make;
    std::function<bool(std::size_t)> finished;

    // Under the mutex.
    std::size_t next = 0;
    std::size_t running = 0;
    std::map<std::size_t, std::shared_ptr<Branch>> branches;  // null until started
    bool stopped = false;
    bool caller_cancelled = false;
    std::exception_ptr error;
    BoundedOutcome outcome;
    WaitList waiters;

    bool done() const { return running == 0 && (stopped || next == count); }

    // Under the mutex: the indices to start now.
    std::vector<std::size_t> claim() {
        std::vector<std::size_t> out;
        while (!stopped && running < limit && next < count) {
            branches.emplace(next, nullptr);
            out.push_back(next++);
            ++running;
        }
        return out;
    }

    // Under the mutex: stops the run and hands back the branches to cancel.
    std::vector<std::shared_ptr<Branch>> stop() {
        stopped = true;
        std::vector<std::shared_ptr<Branch>> out;
        for (auto& [i, b] : branches)
            if (b) out.push_back(b);
        return out;
    }

    // Never under the mutex: a branch may run, and finish, inline.
    void start(const std::vector<std::size_t>& indices) {
        for (std::size_t i : indices) {
            auto self = shared_from_this();
            auto branch = Branch::start(ex, make(i), [self, i](std::exception_ptr e) { self->on_done(i, e); });
            bool cancel_now = false;
            {
                std::lock_guard lock(mutex);
                if (auto it = branches.find(i); it != branches.end()) {
                    it->second = branch;
                    cancel_now = stopped;
                }
            }
            if (cancel_now) branch->cancel();
        }
    }

    void on_done(std::size_t i, std::exception_ptr e) {
        const bool stop_here = !e && finished && finished(i);
        std::vector<std::shared_ptr<Branch>> to_cancel;
        std::vector<std::size_t> to_start;
        {
            std::lock_guard lock(mutex);
            --running;
            branches.erase(i);
            // The tasks cancelled after a stop end with operation_aborted: expected.
            if (e && !(stopped && is_operation_aborted(e))) {
                if (!error) error = e;
                if (!stopped) to_cancel = stop();
            } else if (stop_here && !stopped) {
                outcome.stopped_by = i;
                to_cancel = stop();
            }
            to_start = claim();
            if (done()) waiters.wake_all();
        }
        for (auto& b : to_cancel) b->cancel();
        start(to_start);
    }

    // The caller is cancelled: pass it on and keep waiting for the running tasks.
    void cancel(Waiter&) override {
        caller_cancelled = true;
        for (auto& b : stop()) b->cancel();
    }
};

}  // namespace

Task<BoundedOutcome> run_bounded(std::size_t count, std::size_t limit, std::function<Task<void>(std::size_t)> make,
                                 std::function<bool(std::size_t)> finished) {
    auto state = std::make_shared<BoundedState>(co_await asio::this_coro::executor, count, limit, std::move(make),
                                                std::move(finished));
    // The tasks refer to the caller's frame: this wait must not end early
    // because the caller was cancelled (cancellation is passed on instead).
    const bool throws = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    std::vector<std::size_t> first;
    {
        std::lock_guard lock(state->mutex);
        first = state->claim();
    }
    state->start(first);
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) {
        std::vector<std::shared_ptr<Branch>> to_cancel;
        {
            std::lock_guard lock(state->mutex);
            state->caller_cancelled = true;
            to_cancel = state->stop();
        }
        for (auto& b : to_cancel) b->cancel();
    }
    auto enqueue = [&](const WaiterPtr& w) {
        if (state->done()) return false;
        state->waiters.push(w);
        return true;
    };
    co_await suspend(state, std::move(enqueue));
    co_await asio::this_coro::throw_if_cancelled(throws);
    std::lock_guard lock(state->mutex);
    if (state->error) std::rethrow_exception(state->error);
    if (state->caller_cancelled) throw boost::system::system_error(asio::error::operation_aborted);
    co_return state->outcome;
}

}  // namespace detail
}  // namespace tarnel::rt

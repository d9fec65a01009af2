#include "tarnel_scheduler/Race.hpp"

#include "tarnel_scheduler/Branch.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt::detail {
namespace {

struct RaceState : SyncState {
    std::shared_ptr<Branch> branches[2];
    std::size_t finished = 0;
    RaceOutcome outcome;
    WaitList waiters;

    // The caller is cancelled: pass it on and keep waiting for both.
    void cancel(Waiter&) override {
        for (auto& b : branches)
            if (b) b->cancel();
    }

    Branch::Done on_done(std::size_t i, const std::shared_ptr<RaceState>& self) {
        return [self, i](std::exception_ptr e) {
            std::shared_ptr<Branch> loser;
            {
                std::lock_guard lock(self->mutex);
                self->outcome.error[i] = e;
                if (self->finished++ == 0) {
                    self->outcome.winner = i;
                    loser = self->branches[1 - i];
                }
                if (self->finished == 2) self->waiters.wake_all();
            }
            if (loser) loser->cancel();
        };
    }
};

}  // namespace

Task<RaceOutcome> run_race(Task<void> first, Task<void> second) {
    auto ex = co_await asio::this_coro::executor;
    auto state = std::make_shared<RaceState>();
    Task<void> tasks[2] = {std::move(first), std::move(second)};
    for (std::size_t i = 0; i < 2; ++i) {
        // Never under the lock: a branch may run, and finish, inline.
        auto branch = Branch::start(ex, std::move(tasks[i]), state->on_done(i, state));
        bool lost;
        {
            std::lock_guard lock(state->mutex);
            state->branches[i] = branch;
            lost = state->finished > 0 && state->outcome.winner != i;
        }
        if (lost) branch->cancel();
    }
    // The branches refer to the caller's frame: this wait must not end early
    // because the caller was cancelled (cancellation is passed on instead).
    bool throws = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) {
        std::lock_guard lock(state->mutex);
        for (auto& b : state->branches) b->cancel();
    }
    auto enqueue = [&](const WaiterPtr& w) {
        if (state->finished == 2) return false;
        state->waiters.push(w);
        return true;
    };
    co_await suspend(state, std::move(enqueue));
    co_await asio::this_coro::throw_if_cancelled(throws);
    std::lock_guard lock(state->mutex);
    co_return state->outcome;
}

}  // namespace tarnel::rt::detail

/*
 * Waiters and a single stored permit share one locked state. A notification goes to a queued
 * waiter if there is one, and only otherwise becomes the permit, which notified takes before it
 * would wait.
 */
#include "tarnel_scheduler/Notify.hpp"

#include <boost/asio/error.hpp>

#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

struct Notify::State : detail::SyncState {
    bool permit = false;
    detail::WaitList waiters;

    bool take_permit() {
        bool had = permit;
        permit = false;
        return had;
    }
};

Notify::Notify() : state_(std::make_shared<State>()) {}

Notify::~Notify() {
    std::lock_guard lock(state_->mutex);
    state_->waiters.wake_all(asio::error::operation_aborted);
}

void Notify::notify_one() {
    std::lock_guard lock(state_->mutex);
    // A flag, not a count: two calls with nobody waiting let one later notified through, not two.
    if (!state_->waiters.wake_one()) state_->permit = true;
}

void Notify::notify_waiters() {
    std::lock_guard lock(state_->mutex);
    state_->waiters.wake_all();
}

Task<void> Notify::notified() {
    auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->take_permit()) co_return;
    }
    auto enqueue = [&](const detail::WaiterPtr& w) {
        // A notify_one may have come since the check above.
        if (state->take_permit()) return false;
        state->waiters.push(w);
        return true;
    };
    co_await detail::suspend(state, std::move(enqueue));
}

}  // namespace tarnel::rt

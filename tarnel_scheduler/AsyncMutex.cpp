/*
 * Keeps a locked flag and a queue of waiters in a state shared by the mutex, its guards and
 * pending lock calls. A free lock is taken by setting the flag; otherwise the caller queues until
 * an unlocking guard passes the lock on.
 */
#include "tarnel_scheduler/AsyncMutex.hpp"

#include <boost/asio/error.hpp>

#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

// Invariant: waiters are queued only while the mutex is locked.
struct AsyncMutex::State : detail::SyncState {
    bool locked = false;
    detail::WaitList waiters;

    bool try_acquire() {
        if (locked) return false;
        locked = true;
        return true;
    }
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::move(other.state_);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() {
    // Emptying the member first makes a second unlock do nothing, and the local outlives the
    // lock_guard, so the state is not freed while its mutex is held.
    auto state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
    // The flag stays set on a hand-over, so no newcomer can slip in before the woken waiter.
    if (!state->waiters.wake_one()) state->locked = false;
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}

AsyncMutex::~AsyncMutex() {
    std::lock_guard lock(state_->mutex);
    state_->waiters.wake_all(asio::error::operation_aborted);
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
    auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->try_acquire()) co_return Guard(state);
    }
    auto enqueue = [&](const detail::WaiterPtr& w) {
        // The lock may have come free since the first try; false means it was taken without
        // queueing.
        if (state->try_acquire()) return false;
        state->waiters.push(w);
        return true;
    };
    co_await detail::suspend(state, std::move(enqueue));
    co_return Guard(state);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_->mutex);
    if (!state_->try_acquire()) return std::nullopt;
    return Guard(state_);
}

bool AsyncMutex::is_locked() const {
    std::lock_guard lock(state_->mutex);
    return state_->locked;
}

}  // namespace tarnel::rt

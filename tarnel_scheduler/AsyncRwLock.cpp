/*
 * Counts readers, marks a writer and queues everyone else in a state shared with the guards.
 * Access is either taken at once or granted later by whoever releases or cancels, and in both
 * cases it is already recorded when acquire returns, so read and write only wrap it in a guard.
 */
#include "tarnel_scheduler/AsyncRwLock.hpp"

#include <boost/asio/error.hpp>

#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

struct AsyncRwLock::State : detail::SyncState {
    unsigned readers = 0;
    bool writer = false;
    detail::WaitList waiters;  // tag: the Access wanted

    // Grants access now if the queue is empty and the lock allows it.
    bool try_acquire(Access access) {
        // A reader is refused even while other readers hold the lock if anyone is queued;
        // otherwise a steady flow of readers could starve a writer.
        if (!waiters.empty() || writer) return false;
        if (access == Access::read) {
            ++readers;
            return true;
        }
        if (readers > 0) return false;
        writer = true;
        return true;
    }

    // Grants the lock to waiters from the front of the queue while it allows.
    void grant() {
        // With the lock free and read, read, write, read queued, the two readers are woken, then
        // the writer stops the loop because readers is 2, and the last reader stays behind it.
        while (detail::Waiter* w = waiters.front()) {
            if (writer) return;
            if (static_cast<Access>(w->tag) == Access::write) {
                if (readers > 0) return;
                writer = true;
            } else {
                ++readers;
            }
            // Access was recorded above on the waiter's behalf, so it must not acquire again after
            // waking.
            waiters.wake_one();
        }
    }

    void cancel(detail::Waiter& w) override {
        SyncState::cancel(w);
        grant();  // a cancelled writer may have held back readers behind it
    }
};

AsyncRwLock::AsyncRwLock() : state_(std::make_shared<State>()) {}

AsyncRwLock::~AsyncRwLock() {
    std::lock_guard lock(state_->mutex);
    state_->waiters.wake_all(asio::error::operation_aborted);
}

void AsyncRwLock::release(std::shared_ptr<State> state, Access access) {
    std::lock_guard lock(state->mutex);
    if (access == Access::write) state->writer = false;
    else --state->readers;
    // Needed on each release: the last reader leaving may let a writer in, and a leaving writer
    // may admit several readers.
    state->grant();
}

Task<void> AsyncRwLock::acquire(std::shared_ptr<State> state, Access access) {
    {
        std::lock_guard lock(state->mutex);
        if (state->try_acquire(access)) co_return;
    }
    auto enqueue = [&](const detail::WaiterPtr& w) {
        // Tried again because the lock may have changed since the first attempt; false means
        // access was granted without queueing.
        if (state->try_acquire(access)) return false;
        w->tag = static_cast<unsigned>(access);
        state->waiters.push(w);
        return true;
    };
    co_await detail::suspend(state, std::move(enqueue));
}

Task<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
    auto state = state_;
    co_await acquire(state, Access::read);
    co_return ReadGuard(std::move(state));
}

Task<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
    auto state = state_;
    co_await acquire(state, Access::write);
    co_return WriteGuard(std::move(state));
}

std::optional<AsyncRwLock::ReadGuard> AsyncRwLock::try_read() {
    std::lock_guard lock(state_->mutex);
    if (!state_->try_acquire(Access::read)) return std::nullopt;
    return ReadGuard(state_);
}

std::optional<AsyncRwLock::WriteGuard> AsyncRwLock::try_write() {
    std::lock_guard lock(state_->mutex);
    if (!state_->try_acquire(Access::write)) return std::nullopt;
    return WriteGuard(state_);
}

}  // namespace tarnel::rt

#pragma once
// A read/write lock that may be held across co_await, fair in arrival order:
// a queued writer holds back every reader that arrives after it.

#include <memory>
#include <optional>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class AsyncRwLock {
    struct State;

public:
    enum class Access { read, write };

    // Holds shared or exclusive access until destroyed or unlocked.
    template <Access A>
    class [[nodiscard]] Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Guard() { unlock(); }
        void unlock() {
            if (state_) release(std::move(state_), A);
        }

    private:
        friend class AsyncRwLock;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };
    using ReadGuard = Guard<Access::read>;
    using WriteGuard = Guard<Access::write>;

    AsyncRwLock();
    // Waiters still queued resume with operation_aborted.
    ~AsyncRwLock();
    AsyncRwLock(const AsyncRwLock&) = delete;
    AsyncRwLock& operator=(const AsyncRwLock&) = delete;

    Task<ReadGuard> read();
    Task<WriteGuard> write();
    // Succeed only when access can be granted now without passing a waiter.
    std::optional<ReadGuard> try_read();
    std::optional<WriteGuard> try_write();

private:
    static void release(std::shared_ptr<State> state, Access access);
    static Task<void> acquire(std::shared_ptr<State> state, Access access);
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::rt

#pragma once
// A mutex that may be held across co_await. Waiters get the lock in arrival
// order: unlocking hands it straight to the first waiter.

#include <memory>
#include <optional>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class AsyncMutex {
    struct State;

public:
    // Holds the lock until destroyed or unlocked. May outlive the mutex.
    class [[nodiscard]] Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { unlock(); }
        void unlock();
        bool owns_lock() const { return state_ != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    AsyncMutex();
    // Waiters still queued resume with operation_aborted.
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    Task<Guard> lock();
    // Succeeds only when the mutex is free and nobody waits for it.
    std::optional<Guard> try_lock();
    bool is_locked() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::rt

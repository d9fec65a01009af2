/*
 * Permits are counted in a shared State: acquire() takes one or waits to be notified, and dropping
 * a Permit adds it back and wakes a waiter. The semaphore, the permits and running acquire() calls
 * share ownership of the State, so a permit may outlive the semaphore it came from.
 */
#pragma once
// A counting semaphore that may be awaited; a permit is given back when its
// guard is dropped.

#include <cstddef>
#include <memory>
#include <mutex>

#include "tarnel_scheduler/Notify.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata {

class AsyncSemaphore {
    struct State {
        std::mutex mutex;
        std::size_t permits;
        rt::Notify released;
        explicit State(std::size_t n) : permits(n) {}
    };

public:
    class [[nodiscard]] Permit {
    public:
        Permit(Permit&&) noexcept = default;
        Permit& operator=(Permit&&) noexcept = default;
        ~Permit() {
            // A moved-from Permit has a null state_, so each permit is given back by its last
            // holder alone.
            if (!state_) return;
            {
                std::lock_guard lock(state_->mutex);
                ++state_->permits;
            }
            state_->released.notify_one();
        }

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    explicit AsyncSemaphore(std::size_t permits) : state_(std::make_shared<State>(permits)) {}

    rt::Task<Permit> acquire() {
        auto state = state_;
        // Being woken does not reserve a permit: another caller may take it first, so the count is
        // checked again under the mutex.
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                if (state->permits > 0) {
                    --state->permits;
                    co_return Permit(state);
                }
            }
            co_await state->released.notified();
        }
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::metadata

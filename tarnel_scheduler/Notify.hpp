#pragma once
// Wakes waiting tasks. `notify_one` wakes the first waiter or, when nobody
// waits, stores one permit that the next `notified` consumes at once;
// `notify_waiters` wakes everyone waiting now and stores nothing.

#include <memory>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class Notify {
public:
    Notify();
    // Waiters still queued resume with operation_aborted.
    ~Notify();
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;

    void notify_one();
    void notify_waiters();
    Task<void> notified();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::rt

#pragma once
// The signals that ask the service to stop (SIGTERM and SIGINT on Linux).

#include <memory>
#include <string>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

// Takes the stop signals over from their default action (ending the process)
// for as long as it lives: one that arrives before anyone waits is kept for
// the next wait, so that a stop asked for during the start-up takes effect
// once the start-up is done.
class StopSignals {
public:
    explicit StopSignals(rt::Executor ex);
    ~StopSignals();
    StopSignals(StopSignals&&) noexcept;
    StopSignals& operator=(StopSignals&&) noexcept;

    // Returns once one has arrived; its name ("SIGTERM", "SIGINT").
    // Cancellable; one wait at a time.
    rt::Task<std::string> next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnel::platform

#pragma once
// A shared cancellation flag. Copies share it; a child token is cancelled with
// its parent, never the other way round.

#include <memory>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool is_cancelled() const;
    // Completes once the token is cancelled.
    Task<void> cancelled() const;
    CancellationToken child_token() const;

private:
    struct State;
    explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::rt

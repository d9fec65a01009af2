#pragma once
// A shared cancellation flag. Copies share it; a child token is cancelled with
// its parent (or either parent), never the other way round.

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
    // A child of this token and of `other`: cancelled with whichever is first
    // (a job's own stop and the service's).
    CancellationToken child_token_with(const CancellationToken& other) const;

private:
    struct State;
    explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Makes `child` a child of this token (cancelling it now when this one is).
    void adopt(const std::shared_ptr<State>& child) const;
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::rt

#include "tarnel_scheduler/CancellationToken.hpp"

#include <algorithm>
#include <vector>

#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

struct CancellationToken::State : detail::SyncState {
    bool cancelled = false;
    detail::WaitList waiters;
    std::vector<std::weak_ptr<State>> children;
    std::size_t prune_at = 16;  // expired children are dropped when the list grows past it

    static void cancel(const std::shared_ptr<State>& state) {
        std::vector<std::weak_ptr<State>> children;
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled) return;
            state->cancelled = true;
            state->waiters.wake_all();
            children.swap(state->children);
        }
        for (auto& weak : children)
            if (auto child = weak.lock()) cancel(child);
    }
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const { State::cancel(state_); }

bool CancellationToken::is_cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

Task<void> CancellationToken::cancelled() const {
    auto state = state_;
    if (is_cancelled()) co_return;
    auto enqueue = [&](const detail::WaiterPtr& w) {
        if (state->cancelled) return false;
        state->waiters.push(w);
        return true;
    };
    co_await detail::suspend(state, std::move(enqueue));
}

void CancellationToken::adopt(const std::shared_ptr<State>& child) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            auto& kids = state_->children;
            if (kids.size() >= state_->prune_at) {
                std::erase_if(kids, [](const auto& w) { return w.expired(); });
                state_->prune_at = std::max<std::size_t>(16, 2 * kids.size());
            }
            kids.push_back(child);
            return;
        }
    }
    State::cancel(child);
}

CancellationToken CancellationToken::child_token() const {
    auto child = std::make_shared<State>();
    adopt(child);
    return CancellationToken(std::move(child));
}

CancellationToken CancellationToken::child_token_with(const CancellationToken& other) const {
    auto child = std::make_shared<State>();
    adopt(child);
    other.adopt(child);
    return CancellationToken(std::move(child));
}

}  // namespace tarnel::rt

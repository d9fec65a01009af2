#pragma once
// A channel for a single value. The receiver awaits it; it gets ChannelClosed
// when the sender is dropped without sending.

#include <memory>
#include <optional>
#include <utility>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/ChannelError.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

namespace detail {
struct OneshotCore : SyncState {
    bool sender_done = false;  // sent, or dropped without sending
    bool receiver_gone = false;
    WaitList waiters;

    OneshotCore();
    ~OneshotCore();

    void finish_sender();
    void drop_receiver();
    static Task<void> wait(std::shared_ptr<OneshotCore> core);
};
}  // namespace detail

template <class T>
class Oneshot {
    struct State : detail::OneshotCore {
        std::optional<T> value;
    };

public:
    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender other) noexcept {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Sender() {
            if (state_) state_->finish_sender();
        }

        // Delivers the value; ChannelClosed when the receiver is gone or a
        // value was already sent.
        Result<void> send(T value) {
            auto state = std::move(state_);
            if (!state) return ChannelClosed{};
            std::lock_guard lock(state->mutex);
            state->sender_done = true;
            if (state->receiver_gone) return ChannelClosed{};
            state->value.emplace(std::move(value));
            state->waiters.wake_all();
            return {};
        }
        bool is_closed() const {
            if (!state_) return true;
            std::lock_guard lock(state_->mutex);
            return state_->receiver_gone;
        }

    private:
        friend class Oneshot;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver other) noexcept {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Receiver() {
            if (state_) state_->drop_receiver();
        }

        // The value, or ChannelClosed when the sender was dropped without one
        // (or the value was already taken).
        Task<Result<T>> recv() {
            auto state = state_;
            for (;;) {
                if (auto r = try_recv()) co_return std::move(*r);
                co_await detail::OneshotCore::wait(state);
            }
        }
        // nullopt while the sender has neither sent nor been dropped.
        std::optional<Result<T>> try_recv() {
            std::lock_guard lock(state_->mutex);
            if (state_->value) {
                // GCC 12 takes the moved result of a nested result for uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
                Result<T> r(std::move(*state_->value));
#pragma GCC diagnostic pop
                state_->value.reset();
                return r;
            }
            if (state_->sender_done) return Result<T>(ChannelClosed{});
            return std::nullopt;
        }

    private:
        friend class Oneshot;
        explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> channel() {
        auto s = std::make_shared<State>();
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace tarnel::rt

#pragma once
// A watch channel: one value with a version counter. The sender replaces or
// modifies the value; receivers read a copy and await the next version. The
// channel is closed for receivers once the sender is gone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/ChannelError.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

namespace detail {
struct WatchCore : SyncState {
    std::uint64_t version = 0;
    bool sender_alive = true;
    std::size_t receivers = 0;
    WaitList waiters;

    WatchCore();
    ~WatchCore();

    // Under the lock, after the value changed.
    void publish();
    void drop_sender();
    void drop_receiver();
    // Waits for a version other than `seen` and records it; fails once the
    // sender is gone and no newer version exists.
    static Task<Result<void>> changed(std::shared_ptr<WatchCore> core, std::uint64_t& seen);
};
}  // namespace detail

template <class T>
class Watch {
    struct State : detail::WatchCore {
        explicit State(T v) : value(std::move(v)) {}
        T value;
    };

public:
    class Receiver;

    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                reset();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Sender() { reset(); }

        // Replaces the value; fails with ChannelClosed (value dropped) when no
        // receiver is left.
        Result<void> send(T value) {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0) return ChannelClosed{};
            state_->value = std::move(value);
            state_->publish();
            return {};
        }
        // Modifies the value in place (under the channel's lock) and notifies
        // receivers, whether or not any is left.
        template <class F>
        void send_modify(F&& modify) {
            std::lock_guard lock(state_->mutex);
            std::forward<F>(modify)(state_->value);
            state_->publish();
        }
        T borrow() const {
            std::lock_guard lock(state_->mutex);
            return state_->value;
        }
        // A new receiver that has seen the current value.
        Receiver subscribe() const {
            std::lock_guard lock(state_->mutex);
            ++state_->receivers;
            return Receiver(state_, state_->version);
        }
        std::size_t receiver_count() const {
            std::lock_guard lock(state_->mutex);
            return state_->receivers;
        }

    private:
        friend class Watch;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
        void reset() {
            if (auto s = std::move(state_)) s->drop_sender();
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(const Receiver& other) : state_(other.state_), seen_(other.seen_) {
            std::lock_guard lock(state_->mutex);
            ++state_->receivers;
        }
        Receiver(Receiver&& other) noexcept = default;
        Receiver& operator=(Receiver other) noexcept {
            std::swap(state_, other.state_);
            std::swap(seen_, other.seen_);
            return *this;
        }
        ~Receiver() {
            if (state_) state_->drop_receiver();
        }

        // A copy of the current value; does not mark it seen.
        T borrow() const {
            std::lock_guard lock(state_->mutex);
            return state_->value;
        }
        // Runs `f` on the current value under the channel's lock, without
        // marking it seen; for readers that need only part of a large value.
        template <class F>
        decltype(auto) read(F&& f) const {
            std::lock_guard lock(state_->mutex);
            return std::forward<F>(f)(static_cast<const T&>(state_->value));
        }
        // A copy of the current value, marked seen.
        T borrow_and_update() {
            std::lock_guard lock(state_->mutex);
            seen_ = state_->version;
            return state_->value;
        }
        bool has_changed() const {
            std::lock_guard lock(state_->mutex);
            return state_->version != seen_;
        }
        // Completes once a version not yet seen exists (and marks it seen);
        // ChannelClosed when the sender is gone and nothing new is left.
        Task<Result<void>> changed() { return detail::WatchCore::changed(state_, seen_); }

    private:
        friend class Watch;
        Receiver(std::shared_ptr<State> s, std::uint64_t seen) : state_(std::move(s)), seen_(seen) {}
        std::shared_ptr<State> state_;
        std::uint64_t seen_ = 0;
    };

    static std::pair<Sender, Receiver> channel(T initial) {
        auto s = std::make_shared<State>(std::move(initial));
        s->receivers = 1;
        return {Sender(s), Receiver(s, 0)};
    }
};

}  // namespace tarnel::rt

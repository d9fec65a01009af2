#pragma once
// A broadcast channel over a ring of `capacity` values. `send` never waits;
// every receiver sees each value sent after it subscribed, in order. A receiver
// that falls more than `capacity` values behind gets Lagged(n) once and goes on
// from the oldest value still held; ChannelClosed once every sender is gone and
// the receiver has read everything.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/ChannelError.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

namespace detail {
struct BroadcastCore : SyncState {
    struct Cursor {
        std::uint64_t next = 0;
        bool closed = false;
    };
    enum class Ready { value, lagged, closed, empty };
    struct Poll {
        Ready kind;
        std::uint64_t n = 0;  // ring index of the value, or the number of lost values
    };

    explicit BroadcastCore(std::size_t cap);
    ~BroadcastCore();

    std::size_t capacity;
    std::uint64_t head = 0;  // sequence number of the oldest value held
    std::uint64_t tail = 0;  // sequence number of the next value sent
    std::size_t senders = 1;
    std::size_t receivers = 0;
    WaitList waiters;

    // All under the lock.
    Poll poll(Cursor& c);
    bool ready(const Cursor& c) const { return c.closed || c.next != tail || senders == 0; }
    std::shared_ptr<Cursor> attach();
    void detach(Cursor& c);
    // Counts a pushed value; true when the oldest value must leave the ring.
    bool pushed();

    void add_sender();
    void drop_sender();
    void drop_receiver(Cursor& c);
    void close_receiver(Cursor& c);
    static Task<void> wait(std::shared_ptr<BroadcastCore> core, std::shared_ptr<Cursor> c);
};
}  // namespace detail

template <class T>
class Broadcast {
    struct State : detail::BroadcastCore {
        using BroadcastCore::BroadcastCore;
        std::deque<T> ring;
    };
    using Cursor = detail::BroadcastCore::Cursor;

public:
    class Receiver;

    class Sender {
    public:
        Sender(const Sender& other) : state_(other.state_) { state_->add_sender(); }
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender other) noexcept {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Sender() {
            if (state_) state_->drop_sender();
        }

        // Never waits. Returns the number of receivers, or ChannelClosed (value
        // dropped) when there is none.
        Result<std::size_t> send(T value) const {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0) return ChannelClosed{};
            state_->ring.push_back(std::move(value));
            if (state_->pushed()) state_->ring.pop_front();
            return state_->receivers;
        }
        // A receiver of every value sent from now on.
        Receiver subscribe() const {
            std::lock_guard lock(state_->mutex);
            return Receiver(state_, state_->attach());
        }
        std::size_t receiver_count() const {
            std::lock_guard lock(state_->mutex);
            return state_->receivers;
        }

    private:
        friend class Broadcast;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver other) noexcept {
            std::swap(state_, other.state_);
            std::swap(cursor_, other.cursor_);
            return *this;
        }
        ~Receiver() {
            if (state_) state_->drop_receiver(*cursor_);
        }

        // The next value, Lagged(n) after a loss, or ChannelClosed. Cancellable.
        Task<Result<T>> recv() {
            auto state = state_;
            auto cursor = cursor_;
            for (;;) {
                if (auto r = try_recv()) co_return std::move(*r);
                co_await detail::BroadcastCore::wait(state, cursor);
            }
        }
        // Like recv, or nullopt when no value is there yet.
        std::optional<Result<T>> try_recv() {
            std::lock_guard lock(state_->mutex);
            auto p = state_->poll(*cursor_);
            switch (p.kind) {
                case Ready::value: return Result<T>(state_->ring[p.n]);
                case Ready::lagged: return Result<T>(Lagged(p.n));
                case Ready::closed: return Result<T>(ChannelClosed{});
                case Ready::empty: break;
            }
            return std::nullopt;
        }
        // Stops receiving, from any task: a pending or later recv ends with
        // ChannelClosed and the receiver no longer counts.
        void close() { state_->close_receiver(*cursor_); }
        // A new receiver starting at the next value sent.
        Receiver resubscribe() const {
            std::lock_guard lock(state_->mutex);
            return Receiver(state_, state_->attach());
        }

    private:
        using Ready = detail::BroadcastCore::Ready;
        friend class Broadcast;
        Receiver(std::shared_ptr<State> s, std::shared_ptr<Cursor> c)
            : state_(std::move(s)), cursor_(std::move(c)) {}
        std::shared_ptr<State> state_;
        std::shared_ptr<Cursor> cursor_;
    };

    static std::pair<Sender, Receiver> channel(std::size_t capacity) {
        auto s = std::make_shared<State>(capacity == 0 ? 1 : capacity);
        auto cursor = s->attach();
        return {Sender(s), Receiver(s, std::move(cursor))};
    }
};

}  // namespace tarnel::rt

#pragma once
// A bounded multi-producer, single-consumer channel. `send` waits while the
// channel is full; waiting senders get room in arrival order. `recv` gives
// nullopt once every sender is gone (or the receiver closed) and nothing is left.
// Besides the queue, one slot holds the latest value of `send_latest` (progress
// from a thread that must not wait): a newer one replaces it, and the receiver
// gets it in the order the values were sent (a value whose sender still waits
// for room aside).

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
struct MpscCore : SyncState {
    explicit MpscCore(std::size_t cap);
    ~MpscCore();

    std::size_t capacity;
    std::size_t queued = 0;
    std::size_t reserved = 0;  // room promised to woken senders
    std::size_t senders = 1;
    bool closed = false;  // the receiver closed or is gone
    bool latest_held = false;  // the latest slot holds a value
    WaitList send_waiters;
    WaitList recv_waiters;

    // Under the lock.
    bool has_room() const { return queued + reserved < capacity && send_waiters.empty(); }
    void pushed();
    void popped();
    void latest_stored();
    bool finished() const { return queued == 0 && !latest_held && (senders == 0 || closed); }

    void add_sender();
    void drop_sender();
    void close();
    // Waits until room is reserved for the caller or the channel is closed.
    static Task<void> reserve(std::shared_ptr<MpscCore> core);
    static Task<void> wait_value(std::shared_ptr<MpscCore> core);
};
}  // namespace detail

template <class T>
class Mpsc {
    // A value with the number of its send, which orders the queue and the latest slot.
    struct Sent {
        std::uint64_t order;
        T value;
    };
    struct State : detail::MpscCore {
        using MpscCore::MpscCore;
        std::deque<Sent> queue;
        std::optional<Sent> latest;
        std::uint64_t sends = 0;
    };

public:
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

        // Waits for room; ChannelClosed when the receiver is closed or gone.
        Task<Result<void>> send(T value) const {
            auto state = state_;
            std::uint64_t order = 0;
            {
                std::lock_guard lock(state->mutex);
                if (state->closed) co_return ChannelClosed{};
                order = state->sends++;
                if (state->has_room()) {
                    push(*state, {order, std::move(value)});
                    co_return ok();
                }
            }
            co_await detail::MpscCore::reserve(state);
            std::lock_guard lock(state->mutex);
            if (state->closed) co_return ChannelClosed{};
            --state->reserved;  // not closed: the wake-up was a reservation
            push(*state, {order, std::move(value)});
            co_return ok();
        }
        // ChannelFull when there is no room now, ChannelClosed when closed.
        Result<void> try_send(T value) const {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return ChannelClosed{};
            if (!state_->has_room()) return ChannelFull{};
            push(*state_, {state_->sends++, std::move(value)});
            return {};
        }
        // Never waits: stores the value in the latest slot, replacing the one
        // held there, whatever the queue holds. ChannelClosed when closed.
        Result<void> send_latest(T value) const {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return ChannelClosed{};
            state_->latest = Sent{state_->sends++, std::move(value)};
            state_->latest_stored();
            return {};
        }
        bool is_closed() const {
            std::lock_guard lock(state_->mutex);
            return state_->closed;
        }

    private:
        friend class Mpsc;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
        static void push(State& s, Sent sent) {
            s.queue.push_back(std::move(sent));
            s.pushed();
        }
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
            if (state_) state_->close();
        }

        // The next value; nullopt once the channel is finished.
        Task<std::optional<T>> recv() {
            auto state = state_;
            for (;;) {
                {
                    std::lock_guard lock(state->mutex);
                    if (auto v = pop(*state)) co_return v;
                    if (state->finished()) co_return std::nullopt;
                }
                co_await detail::MpscCore::wait_value(state);
            }
        }
        std::optional<T> try_recv() {
            std::lock_guard lock(state_->mutex);
            return pop(*state_);
        }
        // Refuses further sends; values already queued can still be received.
        void close() { state_->close(); }

    private:
        friend class Mpsc;
        explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
        // The earliest sent of the queue's front and the latest slot.
        static std::optional<T> pop(State& s) {
            if (s.latest && (s.queue.empty() || s.latest->order < s.queue.front().order)) {
                std::optional<T> v(std::move(s.latest->value));
                s.latest.reset();
                s.latest_held = false;
                return v;
            }
            if (s.queue.empty()) return std::nullopt;
            std::optional<T> v(std::move(s.queue.front().value));
            s.queue.pop_front();
            s.popped();
            return v;
        }
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> channel(std::size_t capacity) {
        auto s = std::make_shared<State>(capacity == 0 ? 1 : capacity);
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace tarnel::rt

/*
 * Keeps the counts and wait lists of the channel, apart from the values, which the template moves
 * itself. Each push or pop there is reported here under the lock, and wakes the side that waits
 * for it. Senders without room wait in reserve, the receiver in wait_value.
 */
#include "tarnel_scheduler/Mpsc.hpp"

namespace tarnel::rt::detail {

MpscCore::MpscCore(std::size_t cap) : capacity(cap) {}
MpscCore::~MpscCore() = default;

void MpscCore::pushed() {
    ++queued;
    recv_waiters.wake_all();
}

void MpscCore::latest_stored() {
    latest_held = true;
    recv_waiters.wake_all();
}

void MpscCore::popped() {
    --queued;
    // Hand the freed room to the first waiting sender so later arrivals cannot take it.
    if (!send_waiters.empty() && queued + reserved < capacity) {
        // With capacity 2, a pop leaves queued at 1 and this makes reserved 1, so has_room stays
        // false until the woken sender pushes.
        ++reserved;
        send_waiters.wake_one();
    }
}

void MpscCore::add_sender() {
    std::lock_guard lock(mutex);
    ++senders;
}

void MpscCore::drop_sender() {
    std::lock_guard lock(mutex);
    if (--senders == 0) recv_waiters.wake_all();
}

void MpscCore::close() {
    std::lock_guard lock(mutex);
    closed = true;
    send_waiters.wake_all();
    recv_waiters.wake_all();
}

Task<void> MpscCore::reserve(std::shared_ptr<MpscCore> core) {
    auto enqueue = [&](const WaiterPtr& w) {
        if (core->closed) return false;
        if (core->has_room()) {
            // Counted here too, since send takes one off reserved however it got its room.
            ++core->reserved;
            return false;
        }
        core->send_waiters.push(w);
        return true;
    };
    co_await suspend(core, std::move(enqueue));
}

Task<void> MpscCore::wait_value(std::shared_ptr<MpscCore> core) {
    auto enqueue = [&](const WaiterPtr& w) {
        if (core->queued > 0 || core->latest_held || core->finished()) return false;
        core->recv_waiters.push(w);
        return true;
    };
    co_await suspend(core, std::move(enqueue));
}

}  // namespace tarnel::rt::detail

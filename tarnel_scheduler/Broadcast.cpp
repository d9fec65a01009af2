/*
 * Does the bookkeeping of the channel without touching the values: sequence numbers say what the
 * ring holds and where each receiver stands.
 */
#include "tarnel_scheduler/Broadcast.hpp"

namespace tarnel::rt::detail {

BroadcastCore::BroadcastCore(std::size_t cap) : capacity(cap) {}
BroadcastCore::~BroadcastCore() = default;

BroadcastCore::Poll BroadcastCore::poll(Cursor& c) {
    if (c.closed) return {Ready::closed};
    // With capacity 2 and three values sent, head is 1 and tail 3: a cursor at 0 is told it lost 1
    // and moves to 1, and its next poll yields ring index 0.
    if (c.next < head) {
        std::uint64_t lost = head - c.next;
        c.next = head;
        return {Ready::lagged, lost};
    }
    if (c.next < tail) return {Ready::value, c.next++ - head};
    // Tested after the values, so what is still held can be read once the senders are gone.
    if (senders == 0) return {Ready::closed};
    return {Ready::empty};
}

std::shared_ptr<BroadcastCore::Cursor> BroadcastCore::attach() {
    ++receivers;
    auto c = std::make_shared<Cursor>();
    c->next = tail;
    return c;
}

void BroadcastCore::detach(Cursor& c) {
    // A receiver closed first and destroyed later is counted off once.
    if (c.closed) return;
    c.closed = true;
    --receivers;
}

bool BroadcastCore::pushed() {
    ++tail;
    waiters.wake_all();
    if (tail - head <= capacity) return false;
    ++head;
    return true;
}

void BroadcastCore::add_sender() {
    std::lock_guard lock(mutex);
    ++senders;
}

void BroadcastCore::drop_sender() {
    std::lock_guard lock(mutex);
    if (--senders == 0) waiters.wake_all();
}

void BroadcastCore::drop_receiver(Cursor& c) {
    std::lock_guard lock(mutex);
    detach(c);
}

void BroadcastCore::close_receiver(Cursor& c) {
    std::lock_guard lock(mutex);
    detach(c);
    // Waiters are not tied to their cursor: wake them all, the others wait again.
    waiters.wake_all();
}

Task<void> BroadcastCore::wait(std::shared_ptr<BroadcastCore> core, std::shared_ptr<Cursor> c) {
    auto enqueue = [&](const WaiterPtr& w) {
        // Checked again so that a value sent since the empty poll is not slept through.
        if (core->ready(*c)) return false;
        core->waiters.push(w);
        return true;
    };
    co_await suspend(core, std::move(enqueue));
}

}  // namespace tarnel::rt::detail

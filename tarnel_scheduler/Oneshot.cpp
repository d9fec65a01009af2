/*
 * Tracks whether either end is done and wakes the receiver when the sender goes; the value itself
 * lives in the template's State.
 */
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::rt::detail {

OneshotCore::OneshotCore() = default;
OneshotCore::~OneshotCore() = default;

void OneshotCore::finish_sender() {
    std::lock_guard lock(mutex);
    sender_done = true;
    waiters.wake_all();
}

void OneshotCore::drop_receiver() {
    std::lock_guard lock(mutex);
    receiver_gone = true;
}

Task<void> OneshotCore::wait(std::shared_ptr<OneshotCore> core) {
    auto enqueue = [&](const WaiterPtr& w) {
        // The sender may have finished after recv found no value, and no later wake-up would come.
        if (core->sender_done) return false;
        core->waiters.push(w);
        return true;
    };
    co_await suspend(core, std::move(enqueue));
}

}  // namespace tarnel::rt::detail

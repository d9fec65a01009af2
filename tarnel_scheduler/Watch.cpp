/*
 * A sender raises a version under the lock and wakes the waiting receivers, each of which compares
 * it with the version it last saw.
 */
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::rt::detail {

WatchCore::WatchCore() = default;
WatchCore::~WatchCore() = default;

void WatchCore::publish() {
    ++version;
    waiters.wake_all();
}

void WatchCore::drop_sender() {
    std::lock_guard lock(mutex);
    sender_alive = false;
    waiters.wake_all();
}

void WatchCore::drop_receiver() {
    std::lock_guard lock(mutex);
    --receivers;
}

Task<Result<void>> WatchCore::changed(std::shared_ptr<WatchCore> core, std::uint64_t& seen) {
    for (;;) {
        {
            std::lock_guard lock(core->mutex);
            if (core->version != seen) {
                seen = core->version;
                co_return ok();
            }
            if (!core->sender_alive) co_return ChannelClosed{};
        }
        // Tested again because a publish or sender drop can come after the block above unlocks.
        // Returning false refuses to queue, and the loop looks again.
        auto enqueue = [&](const WaiterPtr& w) {
            if (core->version != seen || !core->sender_alive) return false;
            core->waiters.push(w);
            return true;
        };
        co_await suspend(core, std::move(enqueue));
    }
}

}  // namespace tarnel::rt::detail

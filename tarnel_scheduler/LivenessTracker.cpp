/*
 * Keeps an atomic count of live markers and passes each new value to the callback; markers reach
 * their tracker through a weak pointer.
 */
#include "tarnel_scheduler/LivenessTracker.hpp"

namespace tarnel::rt {

std::shared_ptr<LivenessTracker> LivenessTracker::create(Callback callback) {
    return std::make_shared<LivenessTracker>(Private{}, std::move(callback));
}

LivenessMarker LivenessTracker::marker() {
    // fetch_add returns the old count, so the first marker reports 0 + 1 = 1.
    callback_(count_.fetch_add(1) + 1);
    return LivenessMarker(weak_from_this());
}

LivenessMarker& LivenessMarker::operator=(LivenessMarker&& other) noexcept {
    if (this != &other) {
        release();
        tracker_ = std::move(other.tracker_);
    }
    return *this;
}

void LivenessMarker::release() {
    // Emptying the pointer first makes a second release count nothing.
    auto tracker = std::exchange(tracker_, {}).lock();
    if (!tracker) return;
    tracker->callback_(tracker->count_.fetch_sub(1) - 1);
}

}  // namespace tarnel::rt

#pragma once
// Counts how many activities of one kind are alive (running games, for
// example) and reports every change of the count to a callback. Taking a
// marker counts an activity in; dropping it counts it out.
//
//   auto games = LivenessTracker::create([tx](std::size_t n) { tx.send_modify([&](bool& v) { v = n != 0; }); });
//   LivenessMarker running = games->marker();   // callback(1)
//   ...                                         // dropped: callback(0)

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace tarnel::rt {

class LivenessMarker;

class LivenessTracker : public std::enable_shared_from_this<LivenessTracker> {
public:
    // Called with the new count after every change, on the thread that made it,
    // possibly concurrently; it must not fail.
    using Callback = std::function<void(std::size_t)>;

    static std::shared_ptr<LivenessTracker> create(Callback callback);

    LivenessMarker marker();
    std::size_t count() const { return count_.load(); }

private:
    friend class LivenessMarker;
    struct Private {};

public:
    LivenessTracker(Private, Callback callback) : callback_(std::move(callback)) {}

private:
    Callback callback_;
    std::atomic<std::size_t> count_{0};
};

// One live activity. It does not keep its tracker alive; a marker that outlives
// its tracker drops silently.
class LivenessMarker {
public:
    LivenessMarker(LivenessMarker&&) noexcept = default;
    LivenessMarker& operator=(LivenessMarker&& other) noexcept;
    LivenessMarker(const LivenessMarker&) = delete;
    LivenessMarker& operator=(const LivenessMarker&) = delete;
    ~LivenessMarker() { release(); }

private:
    friend class LivenessTracker;
    explicit LivenessMarker(std::weak_ptr<LivenessTracker> tracker) : tracker_(std::move(tracker)) {}
    void release();

    std::weak_ptr<LivenessTracker> tracker_;
};

}  // namespace tarnel::rt

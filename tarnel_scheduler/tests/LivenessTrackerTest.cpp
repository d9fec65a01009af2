/*
 * Checks that a tracker passes its callback the new count when a marker appears or goes, that a
 * marker can outlive its tracker, and that markers made on several threads at once bring the count
 * back to zero.
 */
#include "tarnel_scheduler/LivenessTracker.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnel::rt {
namespace {

TEST(LivenessTracker, ReportsEveryChange) {
    std::vector<std::size_t> seen;
    auto tracker = LivenessTracker::create([&](std::size_t n) { seen.push_back(n); });
    {
        auto a = tracker->marker();
        {
            auto b = tracker->marker();
            auto moved = std::move(b);  // a moved-from marker counts nothing
        }
    }
    // Creating a gives 1 and b gives 2; the inner scope ends with 1 and the outer with 0. Neither
    // the move nor the end of the emptied b adds an entry.
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 1, 0}));
    EXPECT_EQ(tracker->count(), 0u);
}

TEST(LivenessTracker, MarkerOutlivingItsTrackerIsSilent) {
    int calls = 0;
    std::optional<LivenessMarker> marker;
    {
        auto tracker = LivenessTracker::create([&](std::size_t) { ++calls; });
        marker.emplace(tracker->marker());
    }
    marker.reset();
    // The one call came from creating the marker.
    EXPECT_EQ(calls, 1);
}

TEST(LivenessTracker, CountStaysExactAcrossThreads) {
    std::mutex m;
    std::size_t max_seen = 0;
    auto tracker = LivenessTracker::create([&](std::size_t n) {
        std::lock_guard lock(m);
        max_seen = std::max(max_seen, n);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) auto marker = tracker->marker();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(tracker->count(), 0u);
    EXPECT_GE(max_seen, 1u);
    // A marker dies at the end of its loop pass, so 8 threads hold at most 8.
    EXPECT_LE(max_seen, 8u);
}

}  // namespace
}  // namespace tarnel::rt

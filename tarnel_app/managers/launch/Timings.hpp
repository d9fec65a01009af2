#pragma once
// Time limits of a launch; tests shorten them.

#include <chrono>

namespace tarnel::launch {

struct RunTimings {
    // Pre-launch and post-exit hooks are killed after this.
    std::chrono::milliseconds hook_limit{std::chrono::seconds(300)};
    // Play time is written to instance.json this often while a game runs.
    std::chrono::milliseconds playtime_interval{std::chrono::seconds(60)};
    // After the game has ended, its output is read to the end for at most this long.
    std::chrono::milliseconds drain_limit{std::chrono::seconds(2)};
};

}  // namespace tarnel::launch

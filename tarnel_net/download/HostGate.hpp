#pragma once
// Internal: per-host pauses of a downloader, over all its batches. After a
// 429 (or a 5xx with Retry-After), nothing more is requested from that host
// until the pause is over.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net::detail {

// The host part of `url` (empty when there is none): what pauses are kept by.
std::string host_of(const std::string& url);

class HostGate {
public:
    using Clock = std::chrono::steady_clock;

    // Completes once requests to `host` are allowed again: true when it
    // waited for a pause.
    rt::Task<bool> wait(std::string host);
    // Holds `host` back until `until` (a later pause never shortens an earlier one).
    void pause(const std::string& host, Clock::time_point until);
    // The end of the pause of `host` (a past time when there is none).
    Clock::time_point paused_until(const std::string& host) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Clock::time_point> paused_until_;
};

}  // namespace tarnel::net::detail

#pragma once
// Debug lines with the time each step of a launch took: "[launch-timing]
// <phase>: <step> in <duration> (<total> since the start)".

#include <chrono>
#include <string>
#include <string_view>

#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::launch {

class StepTimer {
public:
    explicit StepTimer(std::string phase) : phase_(std::move(phase)) {}

    // Logs the time since the previous lap (or the start) and starts the next step.
    void lap(std::string_view step) {
        const auto now = Clock::now();
        TLOG_DEBUG("tarnel_app::managers::instance::run", "[launch-timing] {}: {} in {} ({} since the start)", phase_,
                   step, log::format_duration(now - last_), log::format_duration(now - start_));
        last_ = now;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::string phase_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

}  // namespace tarnel::launch

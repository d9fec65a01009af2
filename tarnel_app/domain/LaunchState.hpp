#pragma once
// The launch state of one instance. The game launch pipeline fills `Running`
// with the running game's data once it joins the service; until then the
// member carries only the time the game started.

#include <chrono>
#include <optional>

#include "tarnel_app/domain/Task.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::domain {

struct LaunchInactive {
    std::optional<VisualTaskId> failed_task;
    bool operator==(const LaunchInactive&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaunchInactive, (), (failed_task))

struct LaunchRunning {
    std::chrono::system_clock::time_point start_time{};
    bool operator==(const LaunchRunning&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaunchRunning, (), (start_time))

enum class LaunchStateKind { Inactive, Queued, Preparing, Running, Deleting };
BOOST_DESCRIBE_ENUM(LaunchStateKind, Inactive, Queued, Preparing, Running, Deleting)
struct LaunchState : serde::Sum<LaunchStateKind, LaunchInactive, serde::Unit, VisualTaskId, LaunchRunning, serde::Unit> {
    using Sum::Sum;
    static LaunchState inactive() { return LaunchState{serde::kind<LaunchStateKind::Inactive>, LaunchInactive{}}; }
};

}  // namespace tarnel::domain

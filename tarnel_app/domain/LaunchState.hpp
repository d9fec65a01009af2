#pragma once
// The launch state of one instance. `Running` owns the sending side of the
// running game's kill channel; a copy of a running state (a listing, a
// snapshot) carries the data only, so it never keeps the channel open.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "tarnel_app/domain/Task.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_scheduler/Mpsc.hpp"

namespace tarnel::domain {

using GameLogId = std::int32_t;

// A kill request carries no data.
using KillChannel = rt::Mpsc<serde::Unit>;

// The owning handle of a kill sender. Moving moves ownership; copying yields
// an empty handle.
class KillSender {
public:
    KillSender() = default;
    explicit KillSender(KillChannel::Sender sender) : sender_(std::move(sender)) {}
    KillSender(const KillSender&) {}
    KillSender(KillSender&&) noexcept = default;
    KillSender& operator=(const KillSender&) {
        sender_.reset();
        return *this;
    }
    KillSender& operator=(KillSender&&) noexcept = default;

    const KillChannel::Sender* get() const { return sender_ ? &*sender_ : nullptr; }
    bool operator==(const KillSender&) const { return true; }

private:
    std::optional<KillChannel::Sender> sender_;
};

struct LaunchInactive {
    std::optional<VisualTaskId> failed_task;
    bool operator==(const LaunchInactive&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaunchInactive, (), (failed_task))

struct LaunchRunning {
    KillSender kill;
    std::chrono::system_clock::time_point start_time{};
    std::uint32_t pid = 0;
    GameLogId log_id = 0;
    bool operator==(const LaunchRunning&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaunchRunning, (), (start_time, pid, log_id))

enum class LaunchStateKind { Inactive, Queued, Preparing, Running, Deleting };
BOOST_DESCRIBE_ENUM(LaunchStateKind, Inactive, Queued, Preparing, Running, Deleting)
struct LaunchState : serde::Sum<LaunchStateKind, LaunchInactive, VisualTaskId, VisualTaskId, LaunchRunning, serde::Unit> {
    using Sum::Sum;
    static LaunchState inactive(std::optional<VisualTaskId> failed_task = std::nullopt) {
        return LaunchState{serde::kind<LaunchStateKind::Inactive>, LaunchInactive{failed_task}};
    }
    static LaunchState queued(VisualTaskId task) { return LaunchState{serde::kind<LaunchStateKind::Queued>, task}; }
    static LaunchState preparing(VisualTaskId task) {
        return LaunchState{serde::kind<LaunchStateKind::Preparing>, task};
    }
    static LaunchState deleting() { return LaunchState{serde::kind<LaunchStateKind::Deleting>}; }
};

// The variant name alone ("Inactive", "Running", ...), for log lines.
constexpr std::string_view variant_name(LaunchStateKind kind) {
    switch (kind) {
        case LaunchStateKind::Inactive: return "Inactive";
        case LaunchStateKind::Queued: return "Queued";
        case LaunchStateKind::Preparing: return "Preparing";
        case LaunchStateKind::Running: return "Running";
        case LaunchStateKind::Deleting: return "Deleting";
    }
    return "Inactive";
}

}  // namespace tarnel::domain

#pragma once
// What the shared fetches of one outside service have in common (the
// version-metadata service; the host of the asset indexes). Every fetch of a
// version-metadata document goes through `SharedFetches`, which asks this:
//
// - The patience: how long a caller that can do without the fetch (it holds
//   a copy of its own, or leaves a field unknown) waits for it, counted from
//   the fetch's start; half a second.
// - Its recent silence. A fetch that fails, or that has not answered within
//   a caller's patience, makes the service silent for `silent_for` (tens of
//   seconds); a fetch of it that succeeds ends that at once. While it is
//   silent the patience is nothing: the copy answers at once and the fetch
//   runs on, or starts, in the background. A caller that needs the outcome
//   waits for it as always (bounded by the web client's limits).
// - The jobs that the service's stop ends (`track_with`, once, while the
//   shared state is built): each fetch holds a ticket while it runs and ends
//   when the stop cancels it; its callers then get an error outcome. Without
//   a register the fetches are only those of their task group.

#include <chrono>
#include <optional>
#include <string>

#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::minecraft {

class FetchService {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        Clock::duration patience = std::chrono::milliseconds(500);
        Clock::duration silent_for = std::chrono::seconds(30);
    };

    FetchService() : FetchService(Timing{}) {}
    explicit FetchService(Timing timing) : timing_(timing) {}
    FetchService(const FetchService&) = delete;
    FetchService& operator=(const FetchService&) = delete;

    // The fetches from now on are jobs of `jobs`, which outlives this object.
    void track_with(rt::RunningJobs& jobs) { *jobs_.lock() = &jobs; }
    // A ticket for the fetch of `what`; none without a register.
    std::optional<rt::RunningJobs::Ticket> ticket(const std::string& what) const;

    // The patience, or nothing while the service is silent.
    Clock::duration patience() const;
    bool silent() const;
    void left_unanswered();
    void answered();

private:
    const Timing timing_;
    rt::Locked<std::optional<Clock::time_point>> silent_until_;
    rt::Locked<rt::RunningJobs*> jobs_{nullptr};
};

}  // namespace tarnel::minecraft

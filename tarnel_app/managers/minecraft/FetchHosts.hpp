#pragma once
// What the shared fetches of the version-metadata documents have in common:
// the hosts they come from (the version-metadata service, the host of the
// asset indexes). Every fetch of a document goes through `SharedFetches`,
// keyed by the document's address, which asks this:
//
// - The patience: how long a caller that can do without the fetch (it holds
//   a copy of its own, or leaves a field unknown) waits for it, counted from
//   the fetch's start; half a second.
// - The recent silence of each host. A fetch that fails, or that has not
//   answered within a caller's patience, makes its host silent for
//   `silent_for` (tens of seconds); a fetch from it that succeeds ends that
//   at once. While a host is silent the patience for its documents is
//   nothing: the copy answers at once and the fetch runs on, or starts, in
//   the background. A caller that needs the outcome waits for it as always
//   (bounded by the web client's limits).
// - The jobs that the service's stop ends (`track_with`, once, while the
//   shared state is built): each fetch holds a ticket while it runs and ends
//   when the stop cancels it; its callers then get an error outcome. Without
//   a register the fetches are only those of their task group.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::minecraft {

class FetchHosts {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        Clock::duration patience = std::chrono::milliseconds(500);
        Clock::duration silent_for = std::chrono::seconds(30);
    };

    FetchHosts() : FetchHosts(Timing{}) {}
    explicit FetchHosts(Timing timing) : timing_(timing) {}
    FetchHosts(const FetchHosts&) = delete;
    FetchHosts& operator=(const FetchHosts&) = delete;

    // The fetches from now on are jobs of `jobs`, which outlives this object.
    void track_with(rt::RunningJobs& jobs) { *jobs_.lock() = &jobs; }
    // A ticket for the fetch of `what`; none without a register.
    std::optional<rt::RunningJobs::Ticket> ticket(const std::string& what) const;

    // For the document at `address` (a text that is no URL stands for a host of its own):
    // the patience, or nothing while its host is silent.
    Clock::duration patience(std::string_view address) const;
    bool silent(std::string_view address) const;
    void left_unanswered(std::string_view address);
    void answered(std::string_view address);

private:
    static std::string host_of(std::string_view address);

    const Timing timing_;
    rt::Locked<std::map<std::string, Clock::time_point, std::less<>>> silent_until_;
    rt::Locked<rt::RunningJobs*> jobs_{nullptr};
};

}  // namespace tarnel::minecraft

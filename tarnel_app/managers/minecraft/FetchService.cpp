#include "tarnel_app/managers/minecraft/FetchService.hpp"

namespace tarnel::minecraft {

std::optional<rt::RunningJobs::Ticket> FetchService::ticket(const std::string& what) const {
    rt::RunningJobs* jobs = *jobs_.lock();
    if (!jobs) return std::nullopt;
    return jobs->begin(what);
}

FetchService::Clock::duration FetchService::patience() const {
    return silent() ? Clock::duration::zero() : timing_.patience;
}

bool FetchService::silent() const {
    const auto until = *silent_until_.lock();
    return until && Clock::now() < *until;
}

void FetchService::left_unanswered() { *silent_until_.lock() = Clock::now() + timing_.silent_for; }

void FetchService::answered() { silent_until_.lock()->reset(); }

}  // namespace tarnel::minecraft

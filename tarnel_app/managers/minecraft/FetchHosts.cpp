#include "tarnel_app/managers/minecraft/FetchHosts.hpp"

#include "tarnel_core/text/Url.hpp"

namespace tarnel::minecraft {

std::optional<rt::RunningJobs::Ticket> FetchHosts::ticket(const std::string& what) const {
    rt::RunningJobs* jobs = *jobs_.lock();
    if (!jobs) return std::nullopt;
    return jobs->begin(what);
}

std::string FetchHosts::host_of(std::string_view address) {
    auto parts = text::parse_url(address);
    if (!parts || !parts->host) return std::string(address);
    return *parts->host;
}

FetchHosts::Clock::duration FetchHosts::patience(std::string_view address) const {
    return silent(address) ? Clock::duration::zero() : timing_.patience;
}

bool FetchHosts::silent(std::string_view address) const {
    const std::string host = host_of(address);
    auto until = silent_until_.lock();
    auto it = until->find(host);
    return it != until->end() && Clock::now() < it->second;
}

void FetchHosts::left_unanswered(std::string_view address) {
    (*silent_until_.lock())[host_of(address)] = Clock::now() + timing_.silent_for;
}

void FetchHosts::answered(std::string_view address) { silent_until_.lock()->erase(host_of(address)); }

}  // namespace tarnel::minecraft

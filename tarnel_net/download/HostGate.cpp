/*
 * Keeps one pause end per host under a mutex, which pause() moves later and wait() sleeps towards,
 * dropping the entry once it has passed.
 */
#include "tarnel_net/download/HostGate.hpp"

#include "tarnel_core/text/Url.hpp"

namespace tarnel::net::detail {

std::string host_of(const std::string& url) {
    auto parts = text::parse_url(url);
    return parts && parts->host ? *parts->host : std::string();
}

rt::Task<bool> HostGate::wait(std::string host) {
    for (bool waited = false;; waited = true) {
        Clock::time_point until;
        {
            std::lock_guard lock(mutex_);
            auto it = paused_until_.find(host);
            if (it == paused_until_.end()) co_return waited;
            until = it->second;
            if (until <= Clock::now()) {
                paused_until_.erase(it);
                co_return waited;
            }
        }
        // The mutex is free during the sleep, so pause() may move the end meanwhile; the loop
        // therefore looks again. An end moved from 5 s to 9 s costs a second sleep of about 4 s.
        co_await rt::sleep(until - Clock::now());
    }
}

void HostGate::pause(const std::string& host, Clock::time_point until) {
    std::lock_guard lock(mutex_);
    auto& slot = paused_until_[host];
    if (slot < until) slot = until;
}

HostGate::Clock::time_point HostGate::paused_until(const std::string& host) const {
    std::lock_guard lock(mutex_);
    auto it = paused_until_.find(host);
    return it == paused_until_.end() ? Clock::time_point{} : it->second;
}

}  // namespace tarnel::net::detail

#pragma once
// The two background loops of the stored accounts: the status check (one
// account per pass) and the token refresh (the first account about to expire).

#include <chrono>
#include <memory>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel {
struct AppInner;
}

namespace tarnel::account {

struct RefreshServiceTiming {
    std::chrono::steady_clock::duration pass_interval = std::chrono::seconds(30);
    std::chrono::steady_clock::duration initial_wait = std::chrono::seconds(10);
};

class AccountRefreshService {
public:
    // Spawns both loops and waits (at most `initial_wait`) for the first refresh
    // pass, including a refresh that pass starts until it has settled: ended,
    // or failed to reach the sign-in services once (RefreshJoin::settled), its
    // retries then going on in the background. Never fails.
    static rt::Task<void> start(std::shared_ptr<AppInner> app, RefreshServiceTiming timing = {});
};

}  // namespace tarnel::account

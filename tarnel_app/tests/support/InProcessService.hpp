#pragma once
// The real application served in-process on a loopback port, so a test can
// reach the shared state directly (publish events, own tasks) while it talks
// to the service over real sockets.

#include <cstdint>
#include <string>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::testing {

struct InProcessService {
    rt::Runtime runtime{2};
    rt::TaskGroup serving{runtime.executor()};
    AppHandle app;
    std::uint16_t port = 0;
    const std::string token = std::string(64, 'c');

    InProcessService();
    // Stopping the server ends its connections and their subscriptions.
    ~InProcessService();

    // A WebSocket to `target` ("/invalidations", "/rspc/ws") with the token.
    WsClient connect(const std::string& target);
    // Waits (at most 2 s) until `n` invalidation streams are subscribed; whether they are.
    bool wait_for_receivers(std::size_t n);
};

}  // namespace tarnel::testing

#pragma once
// The steps that the start, the stop and the taking over of a server's
// process share (ServerRuntime.hpp is their public face).

#include <chrono>
#include <memory>
#include <string_view>

#include "tarnel_app/managers/java/RuntimesInUse.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"

namespace tarnel::server {

inline constexpr std::string_view kRuntimeLog = "tarnel_app::managers::server";

// The server list and the details change.
void publish_runtime(const AppHandle& app);

// A kill request to the process of `id`, when it has one (one already pending is enough).
rt::Task<Result<void>> kill_process_of(ServerManager& manager, ServerId id);

// The handle of `run`, when the entry still holds it.
const ServerHandle* handle_of_run(const ServerData& entry, RunId run);

// Follows the process of `run` to its exit (ServerExitWatch.cpp): the entry is
// set back to stopped when it still shows that run, and a server that restarts
// itself is started again after its pause. `java` is released at the exit.
void watch_exit(AppHandle app, ServerId id, RunId run, ExitLatch exit, Clock::time_point started_at,
                std::shared_ptr<java::RuntimesInUse::Lease> java);

// After "stop" was queued: the graceful time, then a kill and its time; the
// entry is set back to stopped when it still holds the handle of `run`.
rt::Task<void> stop_sequence(AppHandle app, ServerId id, RunId run, ExitLatch exit);

}  // namespace tarnel::server

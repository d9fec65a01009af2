#pragma once
// The service's stop, asked for by a stop signal or by the end of the process
// that started it: by then the HTTP server has stopped accepting and closed
// every connection (streams included). Every running job (installs, imports,
// exports, preparations, shares, cache cleanups) is cancelled, and every
// dedicated server is stopped and awaited (killed past its stop times); the
// jobs are awaited for a bounded time, so that their files have left `temp`,
// then the database's log is written back into its file. Games keep running:
// a game outlives its launcher, so the caller ends the process without tearing
// down the tasks that hold them. A second stop signal meanwhile ends the
// process at once (the signals have their default action again); the process
// records in the folders then tell the next start what still runs.

#include <chrono>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel {

rt::Task<void> shut_down(AppHandle app);

// The longest a stop lasts: a dedicated server's "stop" waits for room in its
// input, then for its stop and kill times, while the jobs end; then the
// database's log is written back, which may wait for a lock another program
// holds.
std::chrono::milliseconds longest_stop();

}  // namespace tarnel

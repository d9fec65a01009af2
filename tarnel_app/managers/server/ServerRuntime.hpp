#pragma once
// Starting, stopping, killing and talking to a server's process, and what
// follows a process's end: the exit watch (auto-restart with back-off and a
// bound) and the stop sequence. The exit watch and the stop sequence belong
// to one run: a newer run of the same server is never touched by them.

#include <optional>
#include <string>

#include "tarnel_app/managers/server/ServerManager.hpp"

namespace tarnel::server {

enum class StartCause {
    User,         // clears the crash streak
    AutoRestart,  // after a crash
};

// Stopped → Starting → Running: EULA, Java, launch configuration, the
// process, its console and exit watch, and its process record. Refused while
// the record of an earlier start names a process that still runs, and as the
// lease table refuses a start (ServerLeases.hpp: beside an install, another
// start or a deletion; after a file edit in progress). The Java is chosen (and
// a managed one downloaded, shown as a visual task) outside the server's
// process lock: a kill, a stop or a deletion meanwhile cancels the start,
// which then fails with "The server's start was cancelled" and leaves the
// server stopped as it was (so does any other failure).
rt::Task<Result<void>> start_server(ServerManagerRef self, ServerId id, StartCause cause = StartCause::User);
// Queues "stop", marks the server stopping; the stop sequence finishes (and kills after the graceful time).
// A start waiting for its Java is cancelled instead.
rt::Task<Result<void>> stop_server(ServerManagerRef self, ServerId id);
// Ends the process at once (or cancels an install in progress and waits for
// it, or cancels a start waiting for its Java).
rt::Task<Result<void>> kill_server(ServerManagerRef self, ServerId id);
// Cancels the start of `id` that waits for its Java, if there is one, and
// sets the server back to the stopped state it had; the caller holds the
// process lock. True when there was one.
rt::Task<bool> cancel_pending_start(ServerManagerRef self, ServerId id);
// One console line; a command holding a line break is refused. Waits at most
// the queue wait for room in the command queue, then fails ("The server is not
// reading its console; the command was not sent").
rt::Task<Result<void>> send_console_command(ServerManagerRef self, ServerId id, std::string command);
// `send_console_command` when the server runs; never fails.
rt::Task<void> send_console_if_running(ServerManagerRef self, ServerId id, std::string command);

// Takes over the processes that an earlier run of the service started and
// left running (their records in the server folders name them): such a server
// is running again, with a console that says so, until its process ends or is
// stopped (a termination signal) or killed (its whole process group).
rt::Task<void> adopt_recorded_processes(ServerManagerRef self);

// The service's stop: installs, starts waiting for their Java and content downloads
// are cancelled, every running server is sent "stop" (an adopted one a
// termination signal), and all of them are awaited up to the stop times (the
// stop sequences kill what ignores "stop").
rt::Task<void> shutdown_servers(ServerManagerRef self);

// The stop of a running server as deletion uses it (the caller holds the process
// lock): "stop" queued, state Stopping, the stop sequence started. Yields the exit latch.
rt::Task<Result<ExitLatch>> request_stop(ServerManagerRef self, ServerId id);

}  // namespace tarnel::server

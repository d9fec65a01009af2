#pragma once
// Watches a running game until it has ended: its output goes into the game
// log and the log file, play time is added every interval, and a kill request
// (or the kill channel closing) stops it with SIGKILL. The kill request is
// honoured until the process is reaped, and after the exit the output is read
// to its end (for a short bounded time) before the exit status is logged.

#include <chrono>
#include <memory>

#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_app/managers/instance/run/GameLog.hpp"
#include "tarnel_app/managers/instance/run/Process.hpp"

namespace tarnel::instance::run {

struct SupervisedGame {
    ChildProcess* process = nullptr;
    domain::KillChannel::Receiver* kill = nullptr;
    std::unique_ptr<Pipe> out, err;
    GameLogSender log;
    std::shared_ptr<LogFile> file;
    // The first play-time mark: the start of the game.
    std::chrono::system_clock::time_point mark{};
};

// Returns once the process is reaped, the last play time is recorded and the
// exit status is in the log. Closes the kill channel on return.
rt::Task<void> supervise(AppHandle app, InstanceId id, SupervisedGame game);

}  // namespace tarnel::instance::run

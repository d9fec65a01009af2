#pragma once
// Watches a running game until it has ended: its output goes into the game
// log and the log file, play time is added every interval, and a kill request
// (or the kill channel closing) stops it with SIGKILL. The kill request is
// honoured until the process is reaped, and after the exit the output is read
// to its end (for a short bounded time) before the exit status is logged.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_app/managers/launch/Process.hpp"

namespace tarnel::launch {

struct SupervisedGame {
    ChildProcess* process = nullptr;
    domain::KillChannel::Receiver* kill = nullptr;
    std::unique_ptr<Pipe> out, err;
    GameLogSender log;
    std::shared_ptr<LogFile> file;
    // The first play-time mark: the start of the game.
    std::chrono::system_clock::time_point mark{};
};

// How a supervised game ended.
struct GameEnd {
    std::optional<ExitStatus> status;  // none when it could not be learnt
    bool killed = false;               // by a kill request
    bool wrote_stdout = false;         // the game wrote anything at all on standard output
    std::string stderr_tail;           // the last kStderrTailBytes of standard error
    static constexpr std::size_t kStderrTailBytes = 4096;

    // Java ended the game before it started: a failed exit, not asked for,
    // with nothing on standard output (the game logs there from its first
    // moment; Java's refusals of its options go to standard error).
    bool never_started() const { return status && !status->success() && !killed && !wrote_stdout; }
};

// Returns once the process is reaped, the last play time is recorded and the
// exit status is in the log. Closes the kill channel on return.
rt::Task<GameEnd> supervise(AppHandle app, InstanceId id, SupervisedGame game);

}  // namespace tarnel::launch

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
#include "tarnel_app/managers/app/ManagerRef.hpp"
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
    // The output held an entry of the game's own log (LogProcessor::saw_game_log).
    bool game_logged = false;
    // The end of what both streams wrote, in the order it was read: at most
    // kOutputTailBytes, from the start of a line (unless one line is longer).
    std::string output_tail;
    static constexpr std::size_t kOutputTailBytes = 4096;
    // What `last_lines` quotes at most.
    static constexpr std::size_t kQuotedLines = 8;
    static constexpr std::size_t kQuotedBytes = 512;

    // Java ended the game before it started: a failed exit, not asked for,
    // before any entry of the game's log (the game logs from its first moment;
    // Java's refusals of its options and of a heap size, a missing main class,
    // come as bare lines on either stream).
    bool never_started() const { return status && !status->success() && !killed && !game_logged; }
    // The last lines of the output as a terminal shows them, blank lines and
    // the white space around them left out: at most kQuotedLines lines and
    // kQuotedBytes bytes (the end of a longer last line, from a character).
    std::string last_lines() const;
};

// Returns once the process is reaped, the last play time is recorded and the
// exit status is in the log. Closes the kill channel on return.
rt::Task<GameEnd> supervise(AppHandle app, InstanceId id, SupervisedGame game);

}  // namespace tarnel::launch

#pragma once
// Child processes of a launch: the game (output piped) and the user's hooks
// (run to completion within a time limit). Also the POSIX shell word
// splitting of the commands users type.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ChildProcess.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::launch {

using ExitStatus = platform::ExitStatus;
using ChildProcess = platform::ChildProcess;
using Pipe = platform::ChildProcess::Pipe;

// Starts `program` in `cwd` with the service's environment; standard output
// and error piped. A bare name is looked up in the absolute directories of
// PATH. The error's text is the system's.
Result<std::unique_ptr<ChildProcess>> spawn_process(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& cwd, ChildProcess::Stdin in);

struct HookSpawnFailed {
    std::string error;  // the system's error, diagnostic form
};
struct HookTimedOut {};
struct HookExited {
    ExitStatus status;
    std::string out, err;
};
using HookOutcome = std::variant<HookSpawnFailed, HookTimedOut, HookExited>;

// What a hook's output keeps of each stream: where it begins and, for the
// error that ended it, where it ends. The rest is read and dropped, so a hook
// that prints without end neither fills the memory nor waits on its pipe.
inline constexpr ChildProcess::OutputBound kHookOutputBound{16u << 10, 48u << 10};

// Runs a hook in `cwd` with standard input from /dev/null and its output
// captured within kHookOutputBound; after `limit` it is killed.
rt::Task<HookOutcome> run_hook(std::vector<std::string> words, std::filesystem::path cwd,
                               std::chrono::milliseconds limit);

// The bytes as text; empty when they are not valid UTF-8.
std::string utf8_or_empty(std::string_view bytes);

// The diagnostic form of a duration: "300s", "1.5s", "250ms".
std::string duration_debug(std::chrono::milliseconds d);

}  // namespace tarnel::launch

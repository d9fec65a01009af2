/*
 * Starts child processes for a launch and runs hooks to their end. A hook goes through the same
 * spawn as other programs, and a failed start, a timeout and an exit each come back as an
 * alternative of `HookOutcome` instead of an error result. Two helpers turn bytes and durations
 * into text.
 */
#include "tarnel_app/managers/launch/Process.hpp"

#include <cstdint>

#include "tarnel_app/managers/java/BoundedChild.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::launch {

namespace fs = std::filesystem;

Result<std::unique_ptr<ChildProcess>> spawn_process(const fs::path& program, const std::vector<std::string>& args,
                                                    const fs::path& cwd, ChildProcess::Stdin in) {
    fs::path resolved = program;
    // A name with a slash skips the search, and a bare name that is not found goes to the spawn
    // unchanged.
    if (program.string().find('/') == std::string::npos)
        if (auto found = java::find_in_search_path(program.string())) resolved = *found;
    return ChildProcess::spawn(rt::executor(), resolved, args, {cwd, in, ChildProcess::Group::Inherit});
}

rt::Task<HookOutcome> run_hook(std::vector<std::string> words, fs::path cwd, std::chrono::milliseconds limit) {
    // The first word is the program and the rest are its arguments, so `words` must not be empty.
    const fs::path program = words.front();
    words.erase(words.begin());
    auto spawned = spawn_process(program, words, cwd, ChildProcess::Stdin::Null);
    if (!spawned.ok()) co_return HookSpawnFailed{spawned.error().debug()};
    auto child = std::move(spawned).value();
    auto run = child->capture(kHookOutputBound);
    auto result = co_await rt::with_timeout(std::move(run), limit);
    if (!result.ok()) {
        // Any capture error other than the timeout shares the outcome of a failed spawn.
        if (result.error().find<rt::TimeoutError>()) co_return HookTimedOut{};
        co_return HookSpawnFailed{result.error().debug()};
    }
    co_return HookExited{result->status, std::move(result->out), std::move(result->err)};
}

std::string utf8_or_empty(std::string_view bytes) { return text::valid_utf8(bytes) ? std::string(bytes) : std::string(); }

std::string duration_debug(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    if (ms < 1000) return std::to_string(ms) + "ms";
    std::string frac = std::to_string(ms % 1000);
    // Puts back the leading zeros that `to_string` drops: 1050 ms leaves "50", padded to "050",
    // trimmed to "05" and shown as "1.05s". Unpadded it would read "1.5s".
    frac.insert(0, 3 - frac.size(), '0');
    while (frac.back() == '0') frac.pop_back();
    return std::to_string(ms / 1000) + "." + frac + "s";
}

}  // namespace tarnel::launch

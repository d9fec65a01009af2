/*
 * Starts a program through ChildProcess, races the capture of its output against the time limit,
 * and folds how it ended into one integer exit code. The coroutine does the work. The blocking
 * variant drives it on a private io_context and carries the result or exception back through two
 * locals. The search-path lookup stands apart and shares no state with them.
 */
#include "tarnel_app/managers/java/BoundedChild.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/ChildProcess.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::java {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Whole seconds print as seconds, the rest as milliseconds: 20000 gives "20 s", 1500 gives "1500
// ms".
std::string seconds_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace

rt::Task<Result<ChildOutput>> run_bounded_child(fs::path program, std::vector<std::string> args, ChildLimits limits) {
    using platform::ChildProcess;
    auto ex = co_await asio::this_coro::executor;
    // In a process group of its own, so a time-out kills whatever it started as well.
    const ChildProcess::Options options{{}, ChildProcess::Stdin::Null, ChildProcess::Group::Own};
    auto spawned = ChildProcess::spawn(ex, program, args, options);
    if (!spawned.ok()) co_return std::move(spawned).error();
    auto child = std::move(spawned).value();
    auto run = child->capture(limits.output_bytes);
    // `child` stays owned by this frame while the capture is moved into the timer, so it is still
    // there to be killed after a time-out.
    auto captured = co_await rt::with_timeout(std::move(run), limits.time);
    if (!captured.ok()) {
        if (captured.error().is<rt::TimeoutError>()) {
            // The group outlives an exited leader while anything it started still runs.
            (void)child->kill();
            co_return Error::msg("timed out after " + seconds_text(limits.time) + ", the process was killed");
        }
        co_return std::move(captured).error();
    }
    const auto& status = captured->status;
    ChildOutput result;
    result.out = std::move(captured->out);
    result.err = std::move(captured->err);
    // An exit code wins, then a signal number, then the raw status: exit 3 gives 3, and death by
    // signal 9 gives 9.
    result.exit_code = status.code().value_or(status.signal().value_or(status.raw));
    co_return result;
}

namespace {

// Leaves either `out` or `failure` set. Both refer to the caller's locals, which must outlive this
// coroutine.
rt::Task<void> run_into(fs::path program, std::vector<std::string> args, ChildLimits limits,
                        std::optional<Result<ChildOutput>>& out, std::exception_ptr& failure) {
    try {
        out.emplace(co_await run_bounded_child(std::move(program), std::move(args), limits));
    } catch (...) {
        // `asio::detached` discards the outcome, so an exception not stored here would be lost.
        failure = std::current_exception();
    }
}

}  // namespace

Result<ChildOutput> run_bounded_child_blocking(const fs::path& program, const std::vector<std::string>& args,
                                               ChildLimits limits) {
    asio::io_context ctx;
    std::optional<Result<ChildOutput>> out;
    std::exception_ptr failure;
    asio::co_spawn(ctx, run_into(program, args, limits, out, failure), asio::detached);
    // Returns once the coroutine has finished, so the references handed to it stay valid and one
    // of the two results is set.
    ctx.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
}

std::optional<fs::path> find_in_search_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // Empty and relative entries are skipped: in "bin::/usr/bin" only /usr/bin is tried.
        if (!dir.empty() && dir.front() == '/') {
            fs::path candidate = fs::path(dir) / name;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace tarnel::java

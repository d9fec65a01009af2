#include "tarnel_app/managers/java/BoundedChild.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
// The process headers of this Boost release use these without including them.
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::java {
namespace asio = boost::asio;
namespace bp = boost::process::v2;
namespace fs = std::filesystem;

namespace {

// Puts the child into a process group of its own, so a time-out can kill
// whatever it started as well.
struct OwnProcessGroup {
    template <class Launcher>
    bp::error_code on_exec_setup(Launcher&, const fs::path&, const char* const*) {
        if (::setpgid(0, 0) != 0) return bp::error_code(errno, bp::system_category());
        return {};
    }
};

// Reads a pipe to its end into `text`, keeping at most `cap` bytes.
struct PipeReader {
    asio::readable_pipe& pipe;
    std::string& text;
    std::size_t cap;
    bool& done;
    std::function<void()> on_done;
    std::array<char, 8192> buffer{};

    void start() {
        pipe.async_read_some(asio::buffer(buffer), [this](boost::system::error_code ec, std::size_t n) {
            if (n > 0 && text.size() < cap) text.append(buffer.data(), std::min(n, cap - text.size()));
            if (ec) {
                done = true;
                on_done();
                return;
            }
            start();
        });
    }
};

std::string os_error_text(const bp::error_code& ec) {
    return rt_path::IoError(std::error_code(ec.value(), std::system_category())).display();
}

std::string seconds_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace

Result<ChildOutput> run_bounded_child_blocking(const fs::path& program, const std::vector<std::string>& args,
                                               ChildLimits limits) {
    asio::io_context ctx;
    asio::readable_pipe out_pipe(ctx), err_pipe(ctx);
    bp::error_code ec;
    bp::default_process_launcher launcher;
    auto proc = launcher(ctx.get_executor(), ec, program, args, bp::process_stdio{nullptr, out_pipe, err_pipe},
                         OwnProcessGroup{});
    if (ec) return Error::msg(os_error_text(ec));
    const pid_t pid = proc.id();

    ChildOutput result;
    bool exited = false, out_done = false, err_done = false, timed_out = false;
    std::optional<bp::error_code> wait_error;
    asio::steady_timer timer(ctx, limits.time);
    auto settle = [&] {
        if (exited && out_done && err_done) timer.cancel();
    };
    PipeReader out_reader{out_pipe, result.out, limits.output_bytes, out_done, settle};
    PipeReader err_reader{err_pipe, result.err, limits.output_bytes, err_done, settle};
    out_reader.start();
    err_reader.start();
    proc.async_wait([&](bp::error_code wec, int code) {
        exited = true;
        if (wec) wait_error = wec;
        else result.exit_code = code;
        settle();
    });
    timer.async_wait([&](boost::system::error_code tec) {
        if (tec) return;  // cancelled: everything finished in time
        timed_out = true;
        // The group outlives a reaped leader while anything it started still runs.
        ::kill(-pid, SIGKILL);
        if (!exited) ::kill(pid, SIGKILL);
        boost::system::error_code ignored;
        out_pipe.close(ignored);
        err_pipe.close(ignored);
    });
    ctx.run();

    if (timed_out) return Error::msg("timed out after " + seconds_text(limits.time) + ", the process was killed");
    if (wait_error) return Error::msg(os_error_text(*wait_error));
    return result;
}

rt::Task<Result<ChildOutput>> run_bounded_child(fs::path program, std::vector<std::string> args, ChildLimits limits) {
    auto run = [program = std::move(program), args = std::move(args), limits] {
        return run_bounded_child_blocking(program, args, limits);
    };
    co_return co_await rt::spawn_blocking(std::move(run));
}

std::optional<fs::path> find_in_search_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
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

#include "tarnel_app/managers/minecraft/ProcessorChild.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/readable_pipe.hpp>
// The process headers of this Boost release use these without including them.
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::minecraft_meta {
namespace asio = boost::asio;
namespace bp = boost::process::v2;
namespace fs = std::filesystem;

namespace {

struct OwnProcessGroup {
    template <class Launcher>
    bp::error_code on_exec_setup(Launcher&, const fs::path&, const char* const*) {
        if (::setpgid(0, 0) != 0) return bp::error_code(errno, bp::system_category());
        return {};
    }
};

// Who may kill the child: the awaiting side, while the child is not yet reaped.
struct ChildControl {
    std::mutex mutex;
    pid_t pid = 0;
    bool running = false;
    bool kill_requested = false;

    // False when a kill was asked for before the start: the child is killed at once.
    bool started(pid_t p) {
        std::lock_guard lock(mutex);
        pid = p;
        running = true;
        return !kill_requested;
    }
    void reaped() {
        std::lock_guard lock(mutex);
        running = false;
    }
    void kill() {
        std::lock_guard lock(mutex);
        kill_requested = true;
        if (!running) return;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
};

struct PipeReader {
    asio::readable_pipe& pipe;
    std::string& text;
    std::array<char, 8192> buffer{};

    void start() {
        pipe.async_read_some(asio::buffer(buffer), [this](boost::system::error_code ec, std::size_t n) {
            if (n > 0 && text.size() < kChildOutputCap)
                text.append(buffer.data(), std::min(n, kChildOutputCap - text.size()));
            if (!ec) start();
        });
    }
};

std::string os_error_text(const bp::error_code& ec) {
    return rt_path::IoError(std::error_code(ec.value(), std::system_category())).display();
}

Result<ChildRun> run_child_blocking(const fs::path& program, const std::vector<std::string>& args,
                                    ChildControl& control) {
    asio::io_context ctx;
    asio::readable_pipe out_pipe(ctx), err_pipe(ctx);
    bp::error_code ec;
    bp::default_process_launcher launcher;
    auto proc = launcher(ctx.get_executor(), ec, program, args, bp::process_stdio{nullptr, out_pipe, err_pipe},
                         OwnProcessGroup{});
    if (ec) return Error::msg(os_error_text(ec));
    if (!control.started(proc.id())) control.kill();

    ChildRun result;
    std::optional<bp::error_code> wait_error;
    PipeReader out_reader{out_pipe, result.out};
    PipeReader err_reader{err_pipe, result.err};
    out_reader.start();
    err_reader.start();
    proc.async_wait([&](bp::error_code wec, int) {
        control.reaped();
        if (wec) {
            wait_error = wec;
            return;
        }
        const int status = static_cast<int>(proc.native_exit_code());
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
    // Ends once the child is reaped and both pipes reached their end (a
    // grandchild holding them open keeps the run going, as the child's own
    // output would).
    ctx.run();
    if (wait_error) return Error::msg(os_error_text(*wait_error));
    return result;
}

// Completes only when cancelled; its end (however it comes) kills the child.
rt::Task<void> kill_when_abandoned(std::shared_ptr<ChildControl> control) {
    struct KillOnExit {
        std::shared_ptr<ChildControl> control;
        ~KillOnExit() { control->kill(); }
    } guard{control};
    const rt::CancellationToken never;
    co_await never.cancelled();
}

}  // namespace

rt::Task<Result<ChildRun>> run_child(fs::path program, std::vector<std::string> args) {
    auto control = std::make_shared<ChildControl>();
    auto job = [program = std::move(program), args = std::move(args), control] {
        return run_child_blocking(program, args, *control);
    };
    auto running = rt::spawn_blocking(std::move(job));
    auto watcher = kill_when_abandoned(control);
    auto outcome = co_await rt::race(std::move(running), std::move(watcher));
    if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
    co_return Error::msg("the process was killed");
}

}  // namespace tarnel::minecraft_meta

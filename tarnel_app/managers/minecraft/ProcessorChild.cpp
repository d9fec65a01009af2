#include "tarnel_app/managers/minecraft/ProcessorChild.hpp"

#include <boost/asio/this_coro.hpp>

#include "platform/ChildProcess.hpp"

namespace tarnel::minecraft {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

using platform::ChildProcess;

// Kills the child's group unless the run finished: the awaiting task was
// cancelled, or its frame destroyed, while the child or what it started ran.
struct KillUnlessFinished {
    ChildProcess& child;
    bool finished = false;
    ~KillUnlessFinished() {
        if (!finished) (void)child.kill();
    }
};

}  // namespace

rt::Task<Result<ChildRun>> run_child(fs::path program, std::vector<std::string> args) {
    auto ex = co_await asio::this_coro::executor;
    const ChildProcess::Options options{{}, ChildProcess::Stdin::Null, ChildProcess::Group::Own};
    auto spawned = ChildProcess::spawn(ex, program, args, options);
    if (!spawned.ok()) co_return std::move(spawned).error();
    auto child = std::move(spawned).value();
    KillUnlessFinished guard{*child};
    // Ends once the child exited and both pipes reached their end (a
    // grandchild holding them open keeps the run going, as the child's own
    // output would).
    auto captured = co_await child->capture(kChildOutputCap);
    guard.finished = true;
    if (!captured.ok()) co_return std::move(captured).error();
    ChildRun result;
    result.out = std::move(captured->out);
    result.err = std::move(captured->err);
    result.exit_code = captured->status.code().value_or(-1);
    co_return result;
}

}  // namespace tarnel::minecraft

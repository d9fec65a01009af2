#include "platform/Browser.hpp"

#include "platform/ChildProcess.hpp"

namespace tarnel::platform {
namespace {

rt::Task<void> reap(std::unique_ptr<ChildProcess> child) {
    auto exited = co_await child->wait();
    (void)exited;
}

}  // namespace

Result<void> open_in_browser(rt::Executor ex, const std::string& url) {
    ChildProcess::Options options;
    options.in = ChildProcess::Stdin::Null;
    options.out = ChildProcess::Output::Null;
    options.lookup = ChildProcess::Lookup::SearchPath;
    auto child = TRY(ChildProcess::spawn(ex, "xdg-open", {url}, options));
    rt::spawn(ex, reap(std::move(child)), "browser_reaper");
    return {};
}

rt::Task<Result<void>> open_path(rt::Executor ex, std::filesystem::path path) {
    ChildProcess::Options options;
    options.in = ChildProcess::Stdin::Null;
    options.out = ChildProcess::Output::Null;
    options.lookup = ChildProcess::Lookup::SearchPath;
    auto spawned = ChildProcess::spawn(ex, "xdg-open", {path.string()}, options);
    if (!spawned.ok()) co_return std::move(spawned).error().context("Failed to start xdg-open");
    auto child = std::move(spawned).value();
    CO_TRY(const ExitStatus status, co_await child->wait());
    if (!status.success()) co_return Error::msg("xdg-open failed for " + path.string() + ": " + status.display());
    co_return ok();
}

}  // namespace tarnel::platform

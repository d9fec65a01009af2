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

}  // namespace tarnel::platform

#include "tarnel_app/startup/Shutdown.hpp"

#include "tarnel_rt_path/UnsettledCopies.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel {
namespace {
constexpr std::string_view kShutdownLog = "tarnel_app";
// How long the jobs have to end, from the start of the stop: a cancelled job
// ends at its next step; a step that cannot be cut short (a file being
// unpacked, an answer of a web service) is waited for until then.
constexpr auto kJobsEndWait = std::chrono::seconds(10);

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}
}  // namespace

rt::Task<void> shut_down(AppHandle app) {
    const auto start = std::chrono::steady_clock::now();
    // Told at once; they end while the servers stop. Every download and every
    // request of a web client ends with them, whichever job (or shared fetch)
    // waits for it.
    app->jobs().stop();
    app->downloader().stop();
    if (app->web_clients) app->web_clients->stop();
    auto stopping = server::shutdown_servers(app->server_manager(app));
    co_await std::move(stopping);
    TLOG_INFO(kShutdownLog, "Servers stopped in {}", log::format_duration(std::chrono::steady_clock::now() - start));
    const auto left = start + kJobsEndWait - std::chrono::steady_clock::now();
    auto ending = app->jobs().wait_ended(std::max(left, std::chrono::steady_clock::duration::zero()));
    if (co_await std::move(ending)) {
        TLOG_INFO(kShutdownLog, "Jobs ended in {}", log::format_duration(std::chrono::steady_clock::now() - start));
        // No change runs any more: none left a copy to settle at the next start.
        rt_path::settle_unsettled_copies();
    } else
        TLOG_WARN(kShutdownLog, "Jobs still running as the service stops: {}", joined(app->jobs().running()));
    auto checkpoint = app->db_client->_raw_query("PRAGMA wal_checkpoint(TRUNCATE)");
    if (auto done = co_await std::move(checkpoint); !done.ok())
        TLOG_WARN(kShutdownLog, "Failed to write the database log back: {}", done.error().display());
    TLOG_INFO(kShutdownLog, "Shutdown complete");
}

std::chrono::milliseconds longest_stop() {
    const server::StopTimes servers;
    // The servers' own wait has two seconds past their stop and kill times.
    const auto servers_end = servers.queue_wait + servers.graceful + servers.after_kill + std::chrono::seconds(2);
    return std::max<std::chrono::milliseconds>(servers_end, kJobsEndWait) + repos::kBusyTimeout;
}

}  // namespace tarnel

#include "tarnel_app/startup/Shutdown.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DbClient.hpp"

namespace tarnel {
namespace {
constexpr std::string_view kShutdownLog = "tarnel_app";
}

rt::Task<void> shut_down(AppHandle app) {
    const auto start = std::chrono::steady_clock::now();
    auto stopping = server::shutdown_servers(app->server_manager(app));
    co_await std::move(stopping);
    TLOG_INFO(kShutdownLog, "Servers stopped in {}", log::format_duration(std::chrono::steady_clock::now() - start));
    auto checkpoint = app->db_client->_raw_query("PRAGMA wal_checkpoint(TRUNCATE)");
    if (auto done = co_await std::move(checkpoint); !done.ok())
        TLOG_WARN(kShutdownLog, "Failed to write the database log back: {}", done.error().display());
    TLOG_INFO(kShutdownLog, "Shutdown complete");
}

}  // namespace tarnel

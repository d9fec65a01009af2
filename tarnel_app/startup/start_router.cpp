#include "tarnel_app/startup/start_router.hpp"

#include "platform/Descriptors.hpp"
#include "platform/FolderLock.hpp"
#include "platform/StopSignals.hpp"
#include "tarnel_app/api/rpc/app.hpp"
#include "tarnel_app/api/rpc/auth.hpp"
#include "tarnel_app/api/root/root.hpp"
#include "tarnel_app/fatal.hpp"
#include "tarnel_app/http/Server.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/startup/AppBuilder.hpp"
#include "tarnel_app/startup/BackgroundTasks.hpp"
#include "tarnel_app/startup/Shutdown.hpp"
#include "tarnel_app/managers/java/RealJavaChecker.hpp"
#include "tarnel_app/managers/java/ScanAndSync.hpp"
#include "tarnel_app/managers/java/StoredProbeChecker.hpp"
#include "tarnel_app/managers/java/discovery/RealDiscovery.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::api {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kStartRouterLog = "tarnel_app";
using Clock = std::chrono::steady_clock;

// The library's scan and the loops behind it start once the service has
// announced it is ready, so that work grows with the library without delaying
// it; procedures that read the library wait for the scan through `library`.
// A readiness line that cannot be written has nobody to read it: `unread` is
// cancelled instead.
rt::Task<void> announce_then_launch(std::string token, Clock::time_point start, std::uint16_t port, AppHandle app,
                                    ::tarnel::instance::ScanHold library, rt::CancellationToken unread) {
    auto ready = readiness_task(std::move(token), start, port);
    if (!co_await std::move(ready)) {
        unread.cancel();
        co_return;
    }
    rt::spawn(background_launch(std::move(app), std::move(library)), "background launch");
}

// The program that started the service has gone: its watch tells, or its
// readiness line could not be written.
rt::Task<std::string> starter_gone(StarterGone starter, rt::CancellationToken unread) {
    auto watched = starter.token.cancelled();
    auto unwritten = unread.cancelled();
    auto first = co_await rt::race(std::move(watched), std::move(unwritten));
    if (first.index() == 1) co_return "The readiness line could not be written";
    co_return *starter.why;
}

// What asks the service to stop: a stop signal, or the program that started
// it gone (a launcher that crashed or was killed); the line to log.
rt::Task<std::string> stop_request(StarterGone starter, rt::CancellationToken unread,
                                   platform::StopSignals& stop_signals) {
    auto signal = stop_signals.next();
    auto gone = starter_gone(std::move(starter), std::move(unread));
    auto first = co_await rt::race(std::move(signal), std::move(gone));
    if (first.index() == 0) co_return "Received " + std::get<0>(first) + ", shutting down";
    co_return std::get<1>(first) + ", shutting down";
}

}  // namespace

rt::Task<bool> readiness_task(std::string token, Clock::time_point start, std::uint16_t port,
                              std::chrono::milliseconds probe_limit) {
    auto client = net::HttpClient::builder().no_proxy().timeout(probe_limit).connect_timeout(probe_limit).build();
    const auto health_start = Clock::now();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    auto next_tick = Clock::now();
    std::int32_t attempts = 0;
    for (;;) {
        if (++attempts > 200) break;
        if (auto now = Clock::now(); now < next_tick) co_await rt::sleep(next_tick - now);
        next_tick += std::chrono::milliseconds(200);
        auto answer = co_await client.send(net::HttpRequest::get(url));
        if (!answer.ok()) continue;
        TLOG_DEBUG(kStartRouterLog, "[startup-timing] health check responded after {}s ({} polls)", log::seconds_since(health_start),
                   attempts);
        TLOG_DEBUG(kStartRouterLog, "[startup-timing] READY emitted at {}s after start_router", log::seconds_since(start));
        TLOG_INFO(kStartRouterLog, "_STATUS_:READY|{}|<token redacted>", port);
        co_return io::print_line("_STATUS_:READY|" + std::to_string(port) + "|" + token);
    }
    const std::string text =
        "Server failed to start within 40 seconds. This may indicate a system issue preventing local connections "
        "to localhost (maybe a proxy?).";
    TLOG_EVENT_ERROR(kStartRouterLog, {{"error", text}});
    throw std::runtime_error(text);
}

rt::Task<void> start_router(boost::asio::ip::tcp::acceptor listener, std::filesystem::path runtime_path,
                            std::string vxl_base_api, StarterGone starter, platform::StopSignals stop_signals) {
    TLOG_INFO(kStartRouterLog, "Starting router");
    const auto start = Clock::now();
    auto invalidations = rt::Broadcast<InvalidationEvent>::channel(1000).first;

    const ApiToken token = generate_api_token();

    auto rpc_router = build_rpc_router();

    // Probing the Java binaries needs neither the database nor the settings: it
    // runs while they are set up, and the scan below reuses its results.
    auto discovery = std::make_shared<const java::RealDiscovery>(rt_path::RuntimePath(runtime_path));
    auto checker = std::make_shared<const java::RealJavaChecker>(java::RealJavaChecker::for_runtime(runtime_path));
    const fs::path stored_file = checker->probe_dir() / java::kStoredProbesFileName;
    auto stored = std::make_shared<const java::StoredProbeChecker>(std::move(checker), stored_file);
    // Owns what it uses: when start-up ends early, the handle only asks it to stop.
    rt::JoinHandle<void> probing_ahead(java::probe_local_ahead(discovery, stored), "java-probe-ahead");

    auto t = Clock::now();
    AppHandle app = co_await app::build_app_state(std::move(runtime_path), vxl_base_api, std::move(invalidations));
    // Launches and the Java pages reuse the scan's results.
    app->java_manager(app)->set_checker(stored);
    TLOG_DEBUG(kStartRouterLog, "[startup-timing] AppInner::new completed in {}s", log::seconds_since(t));
    auto holding = ::tarnel::instance::hold_for_scan(app->instance_manager(app));
    ::tarnel::instance::ScanHold library = co_await std::move(holding);

    t = Clock::now();
    {
        // Bounded: an account service that never answers must not hold start-up.
        auto refresh = rt::with_timeout(::tarnel::account::refresh_all_vxl_tokens(app->account_manager(app)),
                                        std::chrono::seconds(30));
        if (auto refreshed = co_await std::move(refresh); !refreshed.ok())
            TLOG_WARN(kStartRouterLog, "Failed to refresh VXL tokens on startup: {}", refreshed.error().display());
    }
    TLOG_DEBUG(kStartRouterLog, "[startup-timing] refresh_all_vxl_tokens completed in {}s", log::seconds_since(t));

    t = Clock::now();
    auto settings_query = settings::get_settings(app->settings_manager(app));
    auto settings = co_await std::move(settings_query);
    if (!settings.ok()) app::fatal(settings.error().display_chain());
    const bool auto_manage_java = settings->auto_manage_java_system_profiles;
    TLOG_DEBUG(kStartRouterLog, "[startup-timing] settings.get_settings completed in {}s", log::seconds_since(t));

    t = Clock::now();
    {
        co_await probing_ahead.join();
        auto scan = java::JavaManager::scan_and_sync(*app->db_client, *discovery, *stored, auto_manage_java);
        auto scanned = co_await std::move(scan);
        if (!scanned.ok()) app::fatal("Failed to scan and sync java system profiles: " + scanned.error().debug());
        // Written only when a probe ran or a binary went away.
        auto saving = rt::spawn_blocking([stored] { return stored->save(); });
        auto saved = co_await std::move(saving);
        if (!saved.ok()) TLOG_WARN(kStartRouterLog, "Failed to store the Java probes: {}", saved.error().display_chain());
    }
    TLOG_DEBUG(kStartRouterLog, "[startup-timing] JavaManager::scan_and_sync completed in {}s", log::seconds_since(t));

    auto handler = build_app(rpc_router, app, token);

    boost::system::error_code ec;
    auto local = listener.local_endpoint(ec);
    if (ec) app::fatal("Failed to get local address from TCP listener: " + ec.message());
    const auto port = local.port();

    TLOG_DEBUG(kStartRouterLog, "[startup-timing] reached serve in {}s total", log::seconds_since(start));
    const rt::CancellationToken unread;
    rt::spawn(announce_then_launch(token.expose(), start, port, app, std::move(library), unread), "readiness");

    http::ServerLimits limits;
    limits.max_connections = http::connection_limit_for(platform::open_file_limit());
    // Serves until a stop is asked for; the request ends serving (every connection closed) first.
    auto serving = http::serve(std::move(listener), std::move(handler), limits);
    auto stopping = stop_request(std::move(starter), unread, stop_signals);
    auto outcome = co_await rt::race(std::move(serving), std::move(stopping));
    if (outcome.index() == 0) {
        auto& served = std::get<0>(outcome);
        if (!served.ok()) app::fatal(served.error().display_chain());
        app::fatal("The HTTP server stopped");
    }
    TLOG_INFO(kStartRouterLog, "{}", std::get<1>(outcome));
    // Said first, so that a start meanwhile waits for the folder instead of being refused.
    auto marking = rt::spawn_blocking([record = rt_path::RuntimePath(app->runtime_path).get_lock_file()] {
        return platform::record_holder_state(record, platform::HolderState::Stopping);
    });
    if (auto marked = co_await std::move(marking); !marked.ok())
        TLOG_DEBUG(kStartRouterLog, "Failed to record that the service stops: {}", marked.error().display_chain());
    co_await shut_down(std::move(app));
}

}  // namespace tarnel::api

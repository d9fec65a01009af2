#include "tarnel_app/main_body.hpp"

#include <filesystem>
#include <system_error>

#include "pelmora/Branding.hpp"
#include "platform/Descriptors.hpp"
#include "platform/FolderLock.hpp"
#include "platform/ParentWatch.hpp"
#include "tarnel_app/startup/start_router.hpp"
#include "tarnel_app/fatal.hpp"
#include "tarnel_app/http/Server.hpp"
#include "tarnel_app/startup_args.hpp"
#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/log/LogSetup.hpp"
#include "tarnel_net/download/LandingJournal.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/TempPath.hpp"

namespace tarnel::app {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

rt::Task<std::optional<tcp::acceptor>> get_available_port(unsigned first, unsigned last) {
    TLOG_INFO("tarnel_app", "Scanning for available port");
    auto ex = co_await asio::this_coro::executor;
    const auto loopback = asio::ip::make_address_v4("127.0.0.1");
    for (unsigned port = first; port <= last; ++port) {
        boost::system::error_code ec;
        auto acceptor = http::open_listener(ex, tcp::endpoint(loopback, static_cast<unsigned short>(port)), ec);
        if (!ec) co_return std::optional<tcp::acceptor>(std::move(acceptor));
    }
    co_return std::nullopt;
}

namespace {

// One service per runtime folder: a second one stops before it touches
// anything there (its log, `temp`, the database).
void lock_runtime_folder(const std::filesystem::path& runtime_path) {
    auto locked = platform::lock_for_process_life(rt_path::RuntimePath(runtime_path).get_lock_file());
    if (locked.ok()) return;
    if (const auto* held = locked.error().find<platform::FileLockedError>()) {
        const std::string holder = held->holder() ? " (process " + std::to_string(*held->holder()) + ")" : "";
        fatal("The runtime folder " + quoted_path(runtime_path) + " is in use by another service" + holder +
              "; only one service runs on a runtime folder at a time");
    }
    fatal("Failed to lock the runtime folder " + quoted_path(runtime_path) + ": " + locked.error().display_chain());
}

}  // namespace

namespace {

// Game files an earlier run landed and had not yet flushed when it ended are
// checked again before anything can launch.
rt::Task<void> recover_landed_files(const std::filesystem::path& runtime_path) {
    auto recovering = rt::spawn_blocking([dir = rt_path::RuntimePath(runtime_path).get_landing_journals()] {
        return net::recover_landing_journals(dir);
    });
    auto recovered = co_await std::move(recovering);
    if (!recovered.ok())
        TLOG_ERROR("tarnel_app", "Failed to check the game files of an unfinished flush: {}", recovered.error().display_chain());
    else if (recovered->journals > 0)
        TLOG_WARN("tarnel_app", "Checked the game files of {} unfinished flush(es): {} removed, to be fetched again",
                  recovered->journals, recovered->removed);
}

}  // namespace

rt::Task<void> main_body(const std::string& run_id) {
    // Taken first, so that a parent that ends during the start is seen too.
    auto parent = platform::ParentWatch::open(co_await asio::this_coro::executor);
    if (!pelmora::set_branding(pelmora::Branding::make("vexlar", ""))) fatal("Branding not to fail");

    TLOG_INFO("tarnel_app", "Initializing runtime path");
    auto runtime_path = runtime_path_from_args(process_args());
    if (!runtime_path.ok()) fatal(runtime_path.error().display_chain());
    auto base_api = base_api_from_args(process_args());
    if (!base_api.ok()) fatal(base_api.error().display_chain());
    lock_runtime_folder(runtime_path.value());

    auto log_guard = log::setup_logger(runtime_path.value(), "TARNEL_LOG");
    if (!log_guard.ok()) fatal(log_guard.error().display_chain());

    co_await rt_path::TempPath::cleanup_all(runtime_path.value() / "temp");
    // Atomic writes stage their files there; a fresh runtime folder has none yet.
    std::error_code temp_ec;
    std::filesystem::create_directories(runtime_path.value() / "temp", temp_ec);
    if (temp_ec) TLOG_WARN("tarnel_app", "Failed to create the temp directory: {}", temp_ec.message());
    co_await recover_landed_files(runtime_path.value());

    TLOG_INFO("tarnel_app", "Starting Tarnel App v{}", build::version());
    TLOG_INFO("tarnel_app", "tarnel-crash Session Id: {}", run_id);
    TLOG_INFO("tarnel_app", "Runtime path: {}", runtime_path->string());
    TLOG_INFO("tarnel_app", "Scanning ports");

    // Connections, files, databases and child processes share one budget of descriptors.
    if (auto limit = platform::raise_open_file_limit(); limit.ok())
        TLOG_DEBUG("tarnel_app", "Open file limit: {}", *limit);
    else
        TLOG_WARN("tarnel_app", "Failed to raise the open file limit: {}", limit.error().display());

    const auto start = std::chrono::steady_clock::now();
    auto listener = co_await get_available_port();
    if (!listener) {
        TLOG_ERROR("tarnel_app", "No available port found in range 1025-65535. Please close some applications and try again.");
        fatal("No available port found in range 1025-65535. All ports appear to be in use. Please close some "
              "applications that may be using network ports and try again.");
    }
    boost::system::error_code ec;
    auto local = listener->local_endpoint(ec);
    std::string local_text = ec ? "Err(" + ec.message() + ")"
                                : "Ok(" + local.address().to_string() + ":" + std::to_string(local.port()) + ")";
    TLOG_INFO("tarnel_app", "Found port: {} in {}", local_text,
              log::format_duration(std::chrono::steady_clock::now() - start));

    co_await api::start_router(std::move(*listener), std::move(runtime_path).value(), std::move(base_api).value(),
                               std::move(parent));
}

}  // namespace tarnel::app

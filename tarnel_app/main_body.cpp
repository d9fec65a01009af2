#include "tarnel_app/main_body.hpp"

#include <filesystem>
#include <system_error>

#include "pelmora/Branding.hpp"
#include "platform/Descriptors.hpp"
#include "platform/FolderLock.hpp"
#include "platform/StarterWatch.hpp"
#include "platform/StopSignals.hpp"
#include "tarnel_app/domain/ChangeJournal.hpp"
#include "tarnel_app/startup/Shutdown.hpp"
#include "tarnel_app/startup/start_router.hpp"
#include "tarnel_app/fatal.hpp"
#include "tarnel_app/http/Server.hpp"
#include "tarnel_app/startup_args.hpp"
#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/log/LogSetup.hpp"
#include "tarnel_net/download/LandingJournal.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/TempPath.hpp"
#include "tarnel_rt_path/UnsettledCopies.hpp"
#include "tarnel_scheduler/Race.hpp"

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

using Clock = std::chrono::steady_clock;

// A start that finds the folder held by a service that is stopping waits for
// it: a launcher restarted at once after a crash meets its last service while
// that stops. Longer than a stop lasts.
std::chrono::milliseconds stopping_service_wait() { return longest_stop() + std::chrono::seconds(15); }
constexpr auto kLockRetry = std::chrono::milliseconds(200);
// A holder not named yet may be between its lock and its record.
constexpr auto kUnnamedHolderPatience = std::chrono::seconds(2);
// A holder that runs normally, asked to look for its starter, answers in its
// record within this (it looks for at most a fraction of it), else it is
// refused all the same; a start beside it ends within 2 s of its spawn.
constexpr auto kCheckAnswerPatience = std::chrono::milliseconds(1000);
// Between two reads of the record while the answer is awaited, or while a
// holder not named yet may be about to name itself.
constexpr auto kAnswerRetry = std::chrono::milliseconds(20);

std::filesystem::path lock_file_of(const std::filesystem::path& runtime_path) {
    return rt_path::RuntimePath(runtime_path).get_lock_file();
}

Result<platform::FolderLockTaken> take_runtime_folder(const std::filesystem::path& runtime_path,
                                                      platform::HolderState state) {
    return platform::lock_folder_for_process_life(runtime_path, lock_file_of(runtime_path), state);
}

std::string holder_text(const platform::FolderLockedError& locked) {
    return locked.holder() ? " (process " + std::to_string(locked.holder()->pid) + ")" : "";
}

// Asks for the folder again until it is free, another failure, a holder that
// runs normally, or the wait is over. It waits only while the holder is
// stopping, is not named yet, or has been asked to stop: a holder that can see
// no sign of its starter's end is asked once (platform/FolderLock.hpp proves
// it first). One that runs normally is asked once to look for its starter at
// once (a launcher restarted right after it crashed meets a service that is
// only now seeing that), and refused as soon as its record answers that it
// looked since and still runs normally, or when it has not answered in time.
// Says once that it waits, naming the holder as soon as it is known.
rt::Task<Result<platform::FolderLockTaken>> wait_for_runtime_folder(std::filesystem::path runtime_path,
                                                                     platform::HolderState state,
                                                                     Result<platform::FolderLockTaken> refused) {
    const auto wait = stopping_service_wait();
    const auto start = Clock::now();
    bool told = false;
    bool asked_to_stop = false;
    // When the holder named by `checking` was asked to look for its starter.
    std::optional<platform::BootTime> asked_to_check;
    std::uint32_t checking = 0;
    std::optional<Clock::time_point> running_since;
    for (;;) {
        const auto* locked = refused.ok() ? nullptr : refused.error().find<platform::FolderLockedError>();
        if (!locked) co_return refused;
        const auto holder = locked->holder();
        const auto ask = [&](platform::HolderRequest request) {
            auto sent = platform::ask_holder(runtime_path, lock_file_of(runtime_path), request);
            return sent.ok() && *sent;
        };
        if (holder && holder->state == platform::HolderState::Unwatched && !asked_to_stop) {
            asked_to_stop = ask(platform::HolderRequest::Stop);
            if (asked_to_stop)
                io::eprint_line("The service on the runtime folder " + quoted_path(runtime_path) + holder_text(*locked) +
                                " cannot see the program that started it; asking it to stop");
        }
        const bool waits = !holder || holder->state == platform::HolderState::Stopping || asked_to_stop;
        const auto now = Clock::now();
        if (!waits) {
            if (!running_since) running_since = now;
            if (asked_to_check && checking != holder->pid) asked_to_check.reset();
            if (!asked_to_check) {
                const auto asked_at = platform::boot_time_now();
                if (ask(platform::HolderRequest::Check)) {
                    asked_to_check = asked_at;
                    checking = holder->pid;
                }
            } else if (holder->checked && *holder->checked >= *asked_to_check) {
                co_return refused;
            }
            if (now - *running_since >= kCheckAnswerPatience) co_return refused;
        } else {
            running_since.reset();
        }
        const auto waited = now - start;
        if (!told && waits && (holder || waited >= kUnnamedHolderPatience)) {
            io::eprint_line("Waiting up to " + std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) +
                            " s for the service that is stopping on the runtime folder " + quoted_path(runtime_path) +
                            holder_text(*locked));
            told = true;
        }
        if (waited >= wait) co_return refused;
        const bool soon = running_since || (!holder && waited < kUnnamedHolderPatience);
        co_await rt::sleep(soon ? kAnswerRetry : kLockRetry);
        refused = take_runtime_folder(runtime_path, state);
    }
}

// One service per runtime folder: a second one stops before it touches
// anything there (its log, `temp`, the database). A start whose starter has
// gone before it got the folder ends there, as there is nobody left to serve.
// Yields why the holder could not be recorded, when it could not.
rt::Task<std::optional<std::string>> lock_runtime_folder(const std::filesystem::path& runtime_path,
                                                         platform::StarterWatch& starter) {
    const auto not_starting = [&](const std::string& when) {
        io::eprint_line("The program that started the service has ended " + when + " " + quoted_path(runtime_path) +
                        "; not starting");
        exit_process(0);
    };
    if (starter.gone()) not_starting("before the service took the runtime folder");
    const auto state =
        starter.watches_starter() ? platform::HolderState::Running : platform::HolderState::Unwatched;
    auto locked = take_runtime_folder(runtime_path, state);
    if (!locked.ok() && locked.error().find<platform::FolderLockedError>()) {
        auto waiting = wait_for_runtime_folder(runtime_path, state, std::move(locked));
        auto gone = starter.ended();
        auto first = co_await rt::race(std::move(waiting), std::move(gone));
        if (first.index() == 1) not_starting("while it waited for the runtime folder");
        locked = std::move(std::get<0>(first));
    }
    if (locked.ok()) co_return std::move(locked->record_failure);
    if (const auto* held = locked.error().find<platform::FolderLockedError>())
        fatal("The runtime folder " + quoted_path(runtime_path) + " is in use by another service" + holder_text(*held) +
              "; only one service runs on a runtime folder at a time");
    fatal("Failed to lock the runtime folder " + quoted_path(runtime_path) + ": " + locked.error().display_chain());
}

// The answer to a start that asked this service to look for its starter and
// found it there: the record says when the look began.
rt::Task<void> answer_check(std::filesystem::path record, platform::BootTime looked) {
    auto marking = rt::spawn_blocking([record, looked] {
        return platform::record_holder_looked(record, looked);
    });
    if (auto marked = co_await std::move(marking); !marked.ok())
        TLOG_DEBUG("tarnel_app", "Failed to record that the service looked for its starter: {}",
                   marked.error().display_chain());
}

// Watches the starter for the rest of the run: once it has gone, the folder's
// record says that this service stops (a start meanwhile waits for it instead
// of being refused) and `gone` tells the router, whose stop then follows.
rt::Task<void> watch_starter(platform::StarterWatch starter, std::filesystem::path record, api::StarterGone gone) {
    platform::StarterWatch::CheckAnswer answer = [record](platform::BootTime looked) {
        return answer_check(record, looked);
    };
    auto ending = starter.ended(std::move(answer));
    const auto sign = co_await std::move(ending);
    auto marking = rt::spawn_blocking([record] {
        return platform::record_holder_state(record, platform::HolderState::Stopping);
    });
    if (auto marked = co_await std::move(marking); !marked.ok())
        TLOG_DEBUG("tarnel_app", "Failed to record that the service stops: {}", marked.error().display_chain());
    switch (sign) {
        case platform::StarterWatch::Sign::ParentEnded:
            *gone.why = "The process that started the service has ended";
            break;
        case platform::StarterWatch::Sign::LeaderEnded:
            *gone.why = "The leader of the service's process group or session has ended";
            break;
        case platform::StarterWatch::Sign::OutputClosed:
            *gone.why = "Nobody reads the service's output any more";
            break;
    }
    gone.token.cancel();
}

}  // namespace

namespace {

// Game files an earlier run landed and had not yet flushed when it ended are
// checked again before anything can launch.
rt::Task<void> recover_landed_files(const std::filesystem::path& runtime_path) {
    auto recovering = rt::spawn_blocking([dir = rt_path::RuntimePath(runtime_path).get_landing_journals(), runtime_path] {
        return net::recover_landing_journals(dir, runtime_path);
    });
    auto recovered = co_await std::move(recovering);
    if (!recovered.ok())
        TLOG_ERROR("tarnel_app", "Failed to check the game files of an unfinished flush: {}", recovered.error().display_chain());
    else if (recovered->journals > 0)
        TLOG_WARN("tarnel_app", "Checked the game files of {} unfinished flush(es): {} removed, to be fetched again",
                  recovered->journals, recovered->removed);
}

// The runtime folder, opened once: every removal and move beneath it acts from
// it. A folder of the layout that is a link or a file becomes a real folder
// before anything there is cleaned or written (a link removed, never followed;
// a file moved aside). The lines to log once the log is set up.
std::vector<std::string> open_runtime_folder(const std::filesystem::path& runtime_path) {
    auto root = rt_path::RootDir::open(runtime_path);
    if (!root.ok()) fatal(root.error().display_chain());
    rt_path::set_runtime_root(*root);
    std::vector<std::string> lines;
    for (const auto& folder : rt_path::RuntimePath(runtime_path).layout_folders()) {
        auto made = rt_path::make_real_folder(folder);
        if (!made.ok()) {
            lines.push_back(made.error().display_chain());
            continue;
        }
        lines.insert(lines.end(), made->begin(), made->end());
    }
    return lines;
}

// Changes of several places an earlier run left half done are finished or
// undone before anything reads the library.
rt::Task<void> recover_cut_changes(const std::filesystem::path& runtime_path) {
    auto recovering = rt::spawn_blocking([runtime_path] { return domain::recover_changes(runtime_path); });
    const domain::ChangeRecovery recovered = co_await std::move(recovering);
    if (recovered.finished + recovered.undone + recovered.tidied > 0)
        TLOG_WARN("tarnel_app", "Settled the changes an earlier run left half done: {} finished, {} undone, {} copies",
                  recovered.finished, recovered.undone, recovered.tidied);
    if (recovered.left > 0)
        TLOG_ERROR("tarnel_app", "{} change(s) an earlier run left half done could not be settled; tried again at the next start",
                   recovered.left);
}

}  // namespace

rt::Task<void> main_body(const std::string& run_id, platform::StarterWatch::Starter started_by) {
    // Watched from here on, so that a starter that goes during the start is seen too.
    auto starter = platform::StarterWatch::open(co_await asio::this_coro::executor, started_by);
    if (!pelmora::set_branding(pelmora::Branding::make("vexlar", ""))) fatal("Branding not to fail");

    TLOG_INFO("tarnel_app", "Initializing runtime path");
    auto runtime_path = runtime_path_from_args(process_args());
    if (!runtime_path.ok()) fatal(runtime_path.error().display_chain());
    auto base_api = base_api_from_args(process_args());
    if (!base_api.ok()) fatal(base_api.error().display_chain());
    auto locking = lock_runtime_folder(runtime_path.value(), starter);
    const std::optional<std::string> unrecorded = co_await std::move(locking);
    // Taken over once the folder is this service's (a start that waits for it ends at once on one), so
    // that a stop asked for during the start-up is kept for its end.
    platform::StopSignals stop_signals(co_await asio::this_coro::executor);
    const std::vector<std::string> replaced = open_runtime_folder(runtime_path.value());
    const api::StarterGone starter_gone;
    rt::spawn(watch_starter(std::move(starter), lock_file_of(runtime_path.value()), starter_gone), "starter watch");

    auto log_guard = log::setup_logger(runtime_path.value(), "TARNEL_LOG");
    if (!log_guard.ok()) fatal(log_guard.error().display_chain());
    if (unrecorded)
        TLOG_WARN("tarnel_app", "The runtime folder is locked, but its holder's record could not be put in place: {}",
                  *unrecorded);
    for (const auto& line : replaced) TLOG_WARN("tarnel_app", "{}", line);

    co_await rt_path::TempPath::cleanup_all(runtime_path.value() / "temp");
    // Atomic writes stage their files there; a fresh runtime folder has none yet.
    std::error_code temp_ec;
    std::filesystem::create_directories(runtime_path.value() / "temp", temp_ec);
    if (temp_ec) TLOG_WARN("tarnel_app", "Failed to create the temp directory: {}", temp_ec.message());
    co_await recover_landed_files(runtime_path.value());
    co_await recover_cut_changes(runtime_path.value());
    rt_path::track_unsettled_copies(rt_path::RuntimePath(runtime_path.value()).get_unsettled_copies());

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

    auto routing = api::start_router(std::move(*listener), std::move(runtime_path).value(), std::move(base_api).value(),
                                     starter_gone, std::move(stop_signals));
    co_await std::move(routing);
}

}  // namespace tarnel::app

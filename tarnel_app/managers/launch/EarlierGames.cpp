/*
 * Works in two stages. A start-up pass lists inactive instances, checks their folders for a live
 * process in one blocking job, then adopts the matches one after another. Each adoption gathers
 * what a running game owns (lease, process watch, Java mark, kill channel, log) into one
 * EarlierGame and moves it into a detached task. That task is from then on the sole holder of the
 * lease, and it gives the lease up with the change back to inactive. The order matters in both
 * stages: the lease is taken before the state is shown, and the state is shown before the watch
 * starts.
 */
#include "tarnel_app/managers/launch/EarlierGames.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.hpp"
#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/LaunchTask.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/InstancePath.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::launch {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
constexpr std::string_view kEarlierGamesLog = "tarnel_app::managers::instance::run";

// An inactive instance whose folder may hold the record of a running game.
struct Candidate {
    InstanceId id;
    fs::path folder;
    // Unset when the instance has no count so far; adopt then starts the play time at the record's
    // start.
    std::optional<Clock::time_point> last_played;
};

struct Found {
    Candidate candidate;
    domain::ProcessRecord record;
};

// A game taken over, watched until it ends.
struct EarlierGame {
    InstanceId id;
    // Folder and lease together. The lease is moved out by the final state change, so nothing may
    // rely on it after that.
    instance::HeldInstance held;
    domain::ProcessRecord record;
    std::unique_ptr<platform::ProcessWatch> watch;
    // The sending half sits in the Running state that adopt stores, which is how a kill request
    // reaches this task.
    domain::KillChannel::Receiver kill;
    GameLogSender log;
    java::RuntimesInUse::Lease java;  // the Java it runs, kept from removal
    // Held for its lifetime alone: nothing reads it, and it goes when the watch task drops the
    // game.
    rt::LivenessMarker running;
    Clock::time_point mark;  // play time is counted from here
};

// The result is a snapshot. An instance may be launched or removed before its turn comes, so adopt
// looks at the state again when it changes it. Entries without data are left out, since they have
// neither a state nor a config to read.
rt::Task<std::vector<Candidate>> candidates(instance::InstanceManagerRef instances) {
    auto reading = instance::read_instances(instances);
    const auto entries = co_await std::move(reading);
    std::vector<Candidate> out;
    for (const auto& [id, entry] : entries) {
        const auto* data = entry.data();
        if (!data || data->state.kind() != domain::LaunchStateKind::Inactive) continue;
        out.push_back({id, instance::instance_folder(instances, entry), data->config.last_played});
    }
    co_return out;
}

// Takes the list by value and moves it into the closure, because the closure runs on another
// thread. All folders are looked at in one blocking job instead of one job per instance. A folder
// without a live recorded process is dropped silently.
rt::Task<std::vector<Found>> proven_games(std::vector<Candidate> among) {
    auto proving = [among = std::move(among)] {
        std::vector<Found> found;
        for (const auto& c : among)
            if (auto record = domain::live_process_blocking(c.folder, domain::RecordedProcess::GroupMember))
                found.push_back({c, std::move(*record)});
        return found;
    };
    co_return co_await rt::spawn_blocking(std::move(proving));
}

// `mark` is a reference into the caller's frame, so the caller must await this task before it lets
// the game go.
rt::Task<void> add_playtime(const AppHandle& app, InstanceId id, Clock::time_point& mark) {
    const auto now = Clock::now();
    // The system clock can be set back while a game runs. A mark of 12:00:10 and a now of 12:00:05
    // give -5, which the clamp below turns into 0 instead of a huge unsigned number.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - mark).count();
    // Moved before the update is awaited and whatever its outcome: a failed update loses its span,
    // but no span is added twice.
    mark = now;
    auto adding = instance::update_playtime(app->instance_manager(app), id,
                                            static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX)));
    if (auto added = co_await std::move(adding); !added.ok())
        TLOG_WARN(kEarlierGamesLog, "Instance {}: the play time was not counted: {}", id.value, added.error().display_chain());
}

// The arms record what happened before returning, so an outcome is never lost
// when another arm wins the race at the same moment.
rt::Task<void> end_arm(platform::ProcessWatch& watch, bool& ended) {
    co_await watch.wait();
    ended = true;
}

// A closed channel counts as a request too, so the watch does not wait on a sender that no longer
// exists.
rt::Task<void> kill_arm(domain::KillChannel::Receiver& kill, bool& requested) {
    co_await kill.recv();  // a request, or the channel closed
    requested = true;
}

// Folder and stamp are copies, so the blocking job does not depend on the caller's frame. The
// stamp is passed along so that the signal goes to the process that was adopted, not merely to
// whatever the folder records.
rt::Task<Result<void>> kill_recorded(fs::path folder, platform::ProcessStamp stamp) {
    auto killing = [folder = std::move(folder), stamp] {
        return domain::signal_recorded_game_blocking(folder, stamp, platform::Signal::Kill);
    };
    co_return co_await rt::spawn_blocking(std::move(killing));
}

rt::Task<void> watch_earlier_game(LaunchManagerRef self, EarlierGame game) {
    const AppHandle app = self.app;
    const auto interval = self->timings().playtime_interval;
    const auto pid = game.record.stamp.pid;
    // Declared outside the loop because the arms write to them by reference; the loop tests these
    // flags, not the result of the race.
    bool ended = false, killed = false;
    // Each round ends by the game's end, a kill request or the interval. With an interval of 60 s,
    // a mark at the start of the loop and a game that ends after 150 s, two rounds add 60 s each
    // and the call after the loop adds the last 30 s.
    for (;;) {
        auto ending = end_arm(*game.watch, ended);
        auto killing = kill_arm(game.kill, killed);
        auto end_or_kill = rt::race(std::move(ending), std::move(killing));
        auto waiting = rt::race(std::move(end_or_kill), rt::sleep(interval));
        (void)co_await std::move(waiting);
        if (ended || killed) break;
        co_await add_playtime(app, game.id, game.mark);
    }
    // A game that ended by itself just as the request came is not signalled; it takes the other
    // branch.
    if (killed && !game.watch->ended()) {
        TLOG_INFO(kEarlierGamesLog, "killing instance {} (process {}, started before the service restarted)",
                  game.id.value, pid);
        auto killing = kill_recorded(game.held.folder, game.record.stamp);
        if (auto signalled = co_await std::move(killing); signalled.ok()) {
            // A delivered signal is not yet an exit. Without this wait the record would be removed
            // and the instance shown inactive while the process still lives.
            co_await game.watch->wait();
        } else {
            // Its record no longer proves it: let go unsignalled, as one that has ended.
            TLOG_WARN(kEarlierGamesLog, "Instance {}: {}", game.id.value, signalled.error().display_chain());
        }
    } else {
        TLOG_INFO(kEarlierGamesLog, "Instance {}: the game started before the service restarted (process {}) has ended",
                  game.id.value, pid);
    }
    game.kill.close();
    // Given back now, not at the end of the task, so a slow post-exit hook does not keep the Java
    // marked as in use.
    game.java.release();
    co_await add_playtime(app, game.id, game.mark);
    // Done while the lease is still held, before the instance turns inactive and can be launched
    // again.
    auto forgetting = [folder = game.held.folder, pid] { domain::remove_process_record_blocking(folder, pid); };
    co_await rt::spawn_blocking(std::move(forgetting));

    // The hook and the action a launch would read now (that launch's own were not kept).
    std::string action;
    // Both values keep their defaults when the settings cannot be read; the clean-up goes on
    // regardless, so that the instance does not stay shown as running.
    std::optional<std::string> hook;
    auto reading = settings::get_settings(app->settings_manager(app));
    if (auto settings = co_await std::move(reading); settings.ok()) {
        action = settings->launcher_action_on_game_launch;
        hook = settings->post_exit_hook;
    }
    auto looking = instance::read_instance(app->instance_manager(app), game.id);
    if (auto entry = co_await std::move(looking); entry.ok() && entry->data() && entry->data()->config.post_exit_hook)
        hook = entry->data()->config.post_exit_hook;
    auto hooking = run_post_exit_hook(app, std::move(hook), rt_path::InstancePath(game.held.folder).get_data_path());
    co_await std::move(hooking);
    auto changing = change_launch_state(self, game.id, domain::LaunchState::inactive(), std::move(action),
                                        std::move(game.held.lease));
    (void)co_await std::move(changing);  // the instance may be gone meanwhile
    // The log is sealed once the last owning sender is gone, so the sender is dropped before
    // clients are told to fetch the logs again.
    game.log.reset();
    app->invalidate(instance::keys::kGetLogs, Json(game.id.value));
}

// Shows `found` as running and starts its watch; nothing when its instance is
// no longer inactive or its process has ended meanwhile.
rt::Task<Result<void>> adopt(LaunchManagerRef self, Found found) {
    const AppHandle app = self.app;
    const InstanceId id = found.candidate.id;
    auto instances = app->instance_manager(app);
    // Comes first, so that no launch of this instance can start between the checks below. On an
    // early return the lease is released with `held`.
    auto holding = instance::hold_instance(instances, id, instance::InstanceWork::Launch);
    CO_TRY(auto held, co_await std::move(holding));
    CO_TRY(auto opened, platform::ProcessWatch::open(rt::executor(), found.record.stamp));
    if (!opened) co_return ok();  // ended: the next look at the record removes it

    // The Java it runs, as a launch marks the Java it starts.
    auto marking = [app, stamp = found.record.stamp]() -> java::RuntimesInUse::Lease {
        const auto program = platform::process_program_path(stamp);
        // Without a program path the game is still taken over, just with no Java marked.
        if (!program) return {};
        return app->java_manager(app)->runtimes_in_use().use(*program);
    };
    auto java_in_use = co_await rt::spawn_blocking(std::move(marking));

    auto creating = create_log(self, id, LocalTime::now());
    auto [log_id, log] = co_await std::move(creating);
    append_system_message(log, "[Vexlar] The game (process " + std::to_string(found.record.stamp.pid) +
                                   ") was started before the launcher restarted; its output is not shown");
    // Room for one request is enough, since the first one ends the watch loop.
    auto [kill_tx, kill_rx] = domain::KillChannel::channel(1);
    domain::LaunchRunning running{domain::KillSender(std::move(kill_tx)), found.record.started_at, found.record.stamp.pid,
                                  log_id};
    // Behind a pointer so that the const closure below can still move the state out. The decision
    // therefore yields a usable state once and must not be run again.
    auto state = std::make_shared<domain::LaunchState>(serde::kind<domain::LaunchStateKind::Running>, std::move(running));
    instance::LaunchStateDecision decide = [state](const instance::Instance& entry) -> rt::Task<Result<domain::LaunchState>> {
        const auto* data = entry.data();
        if (!data || data->state.kind() != domain::LaunchStateKind::Inactive)
            co_return Error::msg("the instance is no longer inactive");
        co_return std::move(*state);
    };
    auto deciding = instance::decide_launch_state(instances, id, std::move(decide));
    // A refusal is not an error of the adoption: the lease, the watch and the Java mark are
    // released on return, and the caller has nothing to warn about.
    if (auto shown = co_await std::move(deciding); !shown.ok()) {
        TLOG_INFO(kEarlierGamesLog, "Instance {}: the game of an earlier start is not taken over: {}", id.value,
                  shown.error().display());
        co_return ok();
    }
    publish_state_keys(app, id);
    TLOG_INFO(kEarlierGamesLog, "Instance {} still runs its game (process {}) from an earlier start; taken over",
              id.value, found.record.stamp.pid);

    // A missing value becomes the epoch, so the later of the two is the record's start. With a
    // start at 10:00 and a last count at 10:40, play time runs from 10:40; with a last count from
    // the day before, it runs from 10:00.
    const auto last = found.candidate.last_played.value_or(Clock::time_point{});
    EarlierGame game{id,
                     std::move(held),
                     found.record,
                     std::move(*opened),
                     std::move(kill_rx),
                     std::move(log),
                     std::move(java_in_use),
                     instance::mark_game_running(instances),
                     std::max(found.record.started_at, last)};
    rt::spawn(watch_earlier_game(self, std::move(game)), "earlier game watch");
    co_return ok();
}

}  // namespace

rt::Task<void> adopt_earlier_games(LaunchManagerRef self) {
    auto listing = candidates(self.app->instance_manager(self.app));
    auto among = co_await std::move(listing);
    if (among.empty()) co_return;
    auto proving = proven_games(std::move(among));
    auto found = co_await std::move(proving);
    for (auto& game : found) {
        // Copied out because the game is moved into adopt, while the warning below still needs the
        // id.
        const InstanceId id = game.candidate.id;
        auto adopting = adopt(self, std::move(game));
        if (auto adopted = co_await std::move(adopting); !adopted.ok())
            TLOG_WARN(kEarlierGamesLog, "Instance {}: the game of an earlier start is not taken over: {}", id.value,
                      adopted.error().display_chain());
    }
}

}  // namespace tarnel::launch

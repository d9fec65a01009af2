/*
 * Takes a request to launch or prepare an instance from its first check to a spawned background
 * task. prepare_game runs the steps in a fixed order: refuse a deletion, take the lease, queue the
 * instance, open the game log when there is an account, write the mod list, spawn. One
 * LaunchInputs value passes through them by reference, is filled a part at a time and is finally
 * moved into launch_task, taking the lease, the visual task and the stop token along. The state
 * check and the settings read happen inside the registry's decision callback, so the state that
 * was checked is the one replaced.
 */
#include "tarnel_app/managers/launch/LaunchRequest.hpp"

#include <charconv>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/launch/PrepareSequence.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/LaunchTask.hpp"
#include "tarnel_app/managers/modpack/ProcessModpack.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/InstancePath.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::launch {

using instance::InstalledModEntry;
using instance::InstanceLeases;
using instance::InstanceManagerRef;
using instance::InstanceWork;
using instance::InvalidInstanceIdError;
using Settings = repos::db::app_configuration::Data;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
constexpr std::string_view kLaunchRequestLog = "tarnel_app::managers::instance::run";

// Clamps before narrowing, since a bare cast would wrap: 70000 becomes 65535 here instead of 4464,
// and -5 becomes 0.
std::uint16_t saturate_mb(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 65535)); }

// Reads the whole text as a number from 0 to 65535, or gives none: "1920" and "+1920" pass, while
// "19a", "70000" and an empty text do not. One leading plus is stripped first because from_chars
// does not accept it.
std::optional<std::uint16_t> parse_u16(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint16_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// The launch's lease: a pack-install lease when the preparation is to install
// a pack (and write the pack's game version), else a launch lease. Under a
// lease no change can mark a pack for install, so a launch lease that finds
// none marked stays right for the whole run.
rt::Task<Result<InstanceLeases::Lease>> hold_for_launch(InstanceManagerRef self, InstanceId id) {
    // Takes two passes at most. The first holds a launch lease and looks for a pending pack; if
    // one is found, `held` goes out of scope with the pass and the second returns as soon as it
    // holds the pack-install lease, without looking again.
    for (InstanceWork work = InstanceWork::Launch;;) {
        auto holding = hold_instance(self, id, work);
        CO_TRY(auto held, co_await std::move(holding));
        if (work == InstanceWork::PackInstall) co_return std::move(held.lease);
        // Asked only once the lease is held; asked earlier, the answer could change before the
        // lease was taken. The closure owns a copy of the folder because spawn_blocking runs it
        // away from this coroutine.
        auto checking = [folder = held.folder] { return modpack::pack_install_pending(folder); };
        if (!co_await rt::spawn_blocking(std::move(checking))) co_return std::move(held.lease);
        work = InstanceWork::PackInstall;
    }
}

void log_request(InstanceId id, const std::optional<account::FullAccount>& account, bool deep_check) {
    TLOG_INFO(kLaunchRequestLog, "prepare_game instance_id={} launch_account={} deep_check={}", domain::debug_string(id),
              account ? "Some(" + account->username + " " + account->uuid + ")" : "None", deep_check);
}

// The request time is taken here, before any waiting, so the `seconds_taken` that launch_metric
// later derives from it includes the wait for the lease and for the queueing.
LaunchInputs new_inputs(const AppHandle& app, InstanceId id, bool deep_check) {
    LaunchInputs in;
    in.app = app;
    in.instance_id = id;
    in.request_time = Clock::now();
    in.deep_check = deep_check;
    in.runtime_root = app->runtime_path;
    return in;
}

// A deletion keeps its change until the instance is gone: named at once instead of waited for.
rt::Task<Result<void>> refuse_deletion(InstanceManagerRef instances, InstanceId id) {
    auto reading = instance::read_instance(std::move(instances), id);
    const auto entry = co_await std::move(reading);
    // An entry that cannot be read or holds no valid data passes this check; queue looks at the
    // data again under the registry's lock.
    const auto* data = entry.ok() ? entry->data() : nullptr;
    if (data && data->state.kind() == domain::LaunchStateKind::Deleting)
        co_return Error::msg("cannot prepare an instance that is being deleted");
    co_return ok();
}

// An inactive instance may be prepared, and one whose earlier preparation
// failed (its visual task is dismissed here); any other is refused.
rt::Task<Result<void>> check_preparable(AppHandle app, domain::LaunchState state) {
    switch (state.kind()) {
        case domain::LaunchStateKind::Inactive: break;
        case domain::LaunchStateKind::Queued:
        case domain::LaunchStateKind::Preparing: {
            // Queued and Preparing both carry the id of the visual task of their preparation,
            // which is what has to be dismissed before a new one can start.
            const auto previous = state.kind() == domain::LaunchStateKind::Queued
                                      ? state.get<domain::LaunchStateKind::Queued>()
                                      : state.get<domain::LaunchStateKind::Preparing>();
            auto dismissing = vtask::dismiss_task(app->visual_task_manager(app), previous);
            auto dismissed = co_await std::move(dismissing);
            // Only the error for a task that has not failed means a preparation is still at work.
            // Other dismissal errors are ignored and the new preparation goes ahead.
            if (!dismissed.ok() && dismissed.error().is<vtask::NonFailedDismissError>())
                co_return Error::msg("cannot prepare an instance that is already being prepared");
            break;
        }
        case domain::LaunchStateKind::Running:
            co_return Error::msg("cannot prepare an instance that is already running");
        // Tested again although refuse_deletion has looked already: that read came before the
        // lease and outside the lock, so a deletion may have begun since.
        case domain::LaunchStateKind::Deleting:
            co_return Error::msg("cannot prepare an instance that is being deleted");
    }
    co_return ok();
}

// The per-launch values: the instance's own, else the settings' (one read serves every fallback).
Result<void> resolve_inputs(LaunchInputs& in, const domain::info::Instance& config, fs::path folder,
                            const Settings& settings) {
    in.config = config;
    const auto& game = in.config.game_configuration;
    in.auto_manage_java = settings.auto_manage_java_system_profiles;
    // Both bounds come from the same source. An instance with its own memory setting uses its
    // minimum and maximum together, so they are not mixed with the settings' values.
    if (game.memory) {
        in.min_mb = game.memory->min_mb;
        in.max_mb = game.memory->max_mb;
    } else {
        in.min_mb = saturate_mb(settings.xms);
        in.max_mb = saturate_mb(settings.xmx);
    }
    const std::string global = game.global_java_args ? settings.java_custom_args : std::string();
    // The settings' arguments come first and the instance's own follow. The separating space is
    // added in every case, so "-Da=1" and "-Db=2" give "-Da=1 -Db=2", and with neither present the
    // result is a single space, not an empty text.
    in.java_args = global + " " + game.extra_java_args.value_or("");
    if (game.game_resolution) {
        in.resolution = game.game_resolution->kind() == domain::GameResolutionKind::Standard
                            ? game.game_resolution->get<domain::GameResolutionKind::Standard>()
                            : game.game_resolution->get<domain::GameResolutionKind::Custom>();
    } else {
        in.resolution = parse_resolution_setting(settings.game_resolution);
    }
    // What counts is whether the instance has a value, not whether the value has content. An empty
    // post-exit hook on the instance therefore hides the one in the settings, and
    // run_post_exit_hook then does nothing.
    in.pre_launch_hook = in.config.pre_launch_hook ? in.config.pre_launch_hook : settings.pre_launch_hook;
    in.post_exit_hook = in.config.post_exit_hook ? in.config.post_exit_hook : settings.post_exit_hook;
    in.wrapper_command = in.config.wrapper_command ? in.config.wrapper_command : settings.wrapper_command;
    in.launch_action = settings.launcher_action_on_game_launch;
    in.presence_lines = settings.discord_integration;
    // A setting of 0 or below would stall the downloader: at least one file at a time.
    in.download_concurrency = static_cast<std::size_t>(std::max<std::int32_t>(1, settings.concurrent_downloads));
    in.java_override = game.java_override;
    in.instance_path = rt_path::InstancePath(std::move(folder));
    TLOG_DEBUG(kLaunchRequestLog, "instance path: {}", in.instance_path.debug_string());

    // A missing version is accepted only for an instance with a modpack, whose installation writes
    // the version during the preparation. `in.version` stays unset until then, so code that runs
    // before the installation must not rely on it.
    if (game.version) {
        if (game.version->kind() == domain::GameVersionKind::Custom)
            return Error::msg("Custom versions are not supported yet");
        in.version = game.version->get<domain::GameVersionKind::Standard>();
    } else if (!in.config.modpack) {
        return Error::msg("Instance has no associated game version and cannot be launched");
    }
    return ok();
}

// Under the registry's lock: the checks, the inputs, the visual task, and the
// instance shown as queued (cancellable from that moment).
rt::Task<Result<void>> queue(LaunchManagerRef self, LaunchInputs& in, bool with_account) {
    const AppHandle app = self.app;
    auto instances = app->instance_manager(app);
    // Captures by reference, which holds because this coroutine awaits decide_launch_state before
    // its locals go away. Any error returned from the closure ends the request without a queued
    // state.
    instance::LaunchStateDecision decide =
        [&](const instance::Instance& entry) -> rt::Task<Result<domain::LaunchState>> {
        const auto* data = entry.data();
        if (!data) co_return Error::msg("Instance " + domain::to_string(in.instance_id) + " is not in a valid state");
        auto checking = check_preparable(app, data->state);
        CO_TRY_VOID(co_await std::move(checking));
        auto reading = settings::get_settings(app->settings_manager(app));
        CO_TRY(auto settings, co_await std::move(reading));
        CO_TRY_VOID(resolve_inputs(in, data->config, instance::instance_folder(instances, entry), settings));

        // The refusals all lie above this step. From here the closure has no early return, so a
        // refused request leaves neither a visual task nor a registered preparation behind.
        in.task = std::make_unique<vtask::VisualTask>(with_account
                                                          ? domain::Translation::instance_task_launch(in.config.name)
                                                          : domain::Translation::instance_task_prepare(in.config.name));
        auto registering = vtask::spawn_task(app->visual_task_manager(app), *in.task);
        // The id goes into the queued state as well as into the inputs; check_preparable reads it
        // from the state on a later request.
        in.task_id = co_await std::move(registering);
        // Registered before the queued state is returned, so that kill_instance, which cancels by
        // instance id, finds an entry as soon as it can see the instance as Queued.
        in.preparation = self->preparations().add(in.instance_id);
        in.stop = in.preparation.token();
        co_return domain::LaunchState::queued(in.task_id);
    };
    auto queueing = instance::decide_launch_state(instances, in.instance_id, std::move(decide));
    CO_TRY_VOID(co_await std::move(queueing));
    // Published after the change is in place: a reader that fetches again on the invalidation
    // finds the new state. A refused request publishes nothing.
    publish_state_keys(app, in.instance_id);
    co_return ok();
}

// The run's log file and its live log. The file is made first: its name,
// free of any earlier run's, gives the log's start time.
rt::Task<void> open_game_log(LaunchManagerRef self, LaunchInputs& in) {
    const fs::path logs = in.instance_path.get_vxl_logs_path();
    std::error_code ec;
    fs::create_directories(logs, ec);
    if (ec) TLOG_EVENT_ERROR(kLaunchRequestLog, {log::msg("Failed to create log directory"), {"error", ec.message()}});
    auto [file, start] = LogFile::create_unique(logs, LocalTime::now());
    in.log_file = std::move(file);
    // The live log is given the start time that came with the file, not a second reading of the
    // clock, so the two agree on when the run began.
    auto creating = create_log(self, in.instance_id, start);
    auto [log_id, log] = co_await std::move(creating);
    in.log_id = log_id;
    in.log = std::move(log);
}

// The mod list line opens the log file; a failure to list or write is only logged.
rt::Task<void> write_mod_list(const LaunchInputs& in) {
    auto listing = instance::list_mods(in.app->instance_manager(in.app), in.instance_id);
    auto mods = co_await std::move(listing);
    if (!mods.ok()) {
        // A list that is merely not available is expected in some setups and is noted at debug
        // level; other errors are warnings. Either way the launch goes on.
        if (is_not_available(mods.error()))
            TLOG_DEBUG(kLaunchRequestLog, "No mod list in the launch log: {}", mods.error().display());
        else
            TLOG_EVENT_WARN(kLaunchRequestLog, {log::msg("Failed to list mods for the launch log"), {"error", mods.error()}});
        co_return;
    }
    // prepare_game opens a log only for a request with an account, so a plain preparation ends
    // here.
    if (!in.log_file) co_return;
    std::vector<InstalledModEntry> entries;
    entries.reserve(mods->size());
    for (auto& mod : *mods) entries.push_back({std::move(mod.filename), mod.enabled});
    auto written = record_message(in.log, in.log_file.get(), format_mod_list(entries));
    if (!written.ok())
        TLOG_EVENT_WARN(kLaunchRequestLog, {log::msg("Failed to write mod list to log file"), {"error", written.error()}});
}

LaunchHandle start_launch_task(LaunchInputs in) {
    auto [done_tx, done_rx] = rt::Oneshot<serde::Unit>::channel();
    LaunchHandle handle{std::move(done_rx), in.task_id};
    // Copied out first, as is the task id in the handle above, because `in` is moved away inside
    // the closure. The closure refers to locals of this function, so it has to be called before
    // the function returns.
    const AppHandle app = in.app;
    app->jobs().spawn("a preparation", [&](rt::RunningJobs::Ticket job) {
        return launch_task(std::move(in), std::move(job), std::move(done_tx));
    });
    return handle;
}

}  // namespace

// Looks for the first colon, then for the first "x" after it; the kind in front of the colon is
// not examined and may itself contain an "x". "any:1280x720" gives 1280 by 720, while
// "any:1280x720x2" gives none because "720x2" is not a whole number.
std::optional<domain::Resolution> parse_resolution_setting(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto colon = text->find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string_view size = std::string_view(*text).substr(colon + 1);
    const auto x = size.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto width = parse_u16(size.substr(0, x));
    auto height = parse_u16(size.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return domain::Resolution{*width, *height};
}

// For a.jar enabled and b.jar disabled the heading reads "Mods (1 enabled / 1 disabled): ",
// followed by the lines "[x] a.jar" and "[ ] b.jar", each after a line break, a tab and a space.
// An empty list gives just the heading with two zeros, and the text has no final line break.
std::string format_mod_list(const std::vector<InstalledModEntry>& mods) {
    std::size_t enabled = 0;
    for (const auto& m : mods) enabled += m.enabled ? 1 : 0;
    std::string text = "Mods (" + std::to_string(enabled) + " enabled / " + std::to_string(mods.size() - enabled) +
                       " disabled): ";
    for (const auto& m : mods) text += std::string("\n\t [") + (m.enabled ? "x" : " ") + "] " + m.filename;
    return text;
}

rt::Task<Result<LaunchHandle>> prepare_game(LaunchManagerRef self, InstanceId instance_id,
                                            std::optional<account::FullAccount> launch_account,
                                            std::optional<CallbackTask> callback_task, bool deep_check) {
    log_request(instance_id, launch_account, deep_check);
    LaunchInputs in = new_inputs(self.app, instance_id, deep_check);
    const InstanceManagerRef instances = self.app->instance_manager(self.app);
    auto refusing = refuse_deletion(instances, instance_id);
    CO_TRY_VOID(co_await std::move(refusing));
    // Held from before the instance is queued until it is inactive again.
    auto leasing = hold_for_launch(instances, instance_id);
    // The lease is stored in the inputs, so an error return further down drops it together with
    // them, and a successful request hands it to the launch task.
    CO_TRY(in.lease, co_await std::move(leasing));
    auto queueing = queue(self, in, launch_account.has_value());
    CO_TRY_VOID(co_await std::move(queueing));
    if (launch_account) {
        auto opening = open_game_log(self, in);
        co_await std::move(opening);
    }
    auto writing = write_mod_list(in);
    co_await std::move(writing);
    // Moved in only now because the steps above still ask `launch_account` whether this is a
    // launch or a plain preparation.
    in.launch_account = std::move(launch_account);
    in.callback_task = std::move(callback_task);
    co_return start_launch_task(std::move(in));
}

}  // namespace tarnel::launch

#include "tarnel_app/managers/launch/LaunchRequest.hpp"

#include <charconv>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/launch/PrepareSequence.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/LaunchTask.hpp"
#include "tarnel_app/managers/modpack/ProcessModpack.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::launch {

using instance::InstalledModEntry;
using instance::InstanceLeases;
using instance::InstanceManagerRef;
using instance::InstanceWork;
using instance::InvalidInstanceIdError;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
constexpr std::string_view kLaunchRequestLog = "tarnel_app::managers::instance::run";

std::uint16_t saturate_mb(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 65535)); }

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
    for (InstanceWork work = InstanceWork::Launch;;) {
        auto holding = hold_instance(self, id, work);
        CO_TRY(auto held, co_await std::move(holding));
        if (work == InstanceWork::PackInstall) co_return std::move(held.lease);
        auto checking = [folder = held.folder] { return modpack::pack_install_pending(folder); };
        if (!co_await rt::spawn_blocking(std::move(checking))) co_return std::move(held.lease);
        work = InstanceWork::PackInstall;
    }
}

}  // namespace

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

std::string format_mod_list(const std::vector<InstalledModEntry>& mods) {
    std::size_t enabled = 0;
    for (const auto& m : mods) enabled += m.enabled ? 1 : 0;
    std::string text = "Mods (" + std::to_string(enabled) + " enabled / " + std::to_string(mods.size() - enabled) +
                       " disabled): ";
    for (const auto& m : mods) text += std::string("\n\t [") + (m.enabled ? "x" : " ") + "] " + m.filename;
    return text;
}

rt::Task<Result<LaunchHandle>> prepare_game(InstanceManagerRef self, InstanceId instance_id,
                                            std::optional<account::FullAccount> launch_account,
                                            std::optional<CallbackTask> callback_task, bool deep_check) {
    const AppHandle app = self.app;
    TLOG_INFO(kLaunchRequestLog, "prepare_game instance_id={} launch_account={} deep_check={}", domain::debug_string(instance_id),
              launch_account ? "Some(" + launch_account->username + " " + launch_account->uuid + ")" : "None",
              deep_check);
    LaunchInputs in;
    in.app = app;
    in.instance_id = instance_id;
    in.request_time = Clock::now();
    in.deep_check = deep_check;
    in.runtime_root = app->runtime_path;
    {
        // A deletion keeps its change until the instance is gone: named at once instead of waited for.
        auto registry = co_await self->instances.read();
        auto found = registry->find(instance_id);
        const auto* data = found == registry->end() ? nullptr : found->second.data();
        if (data && data->state.kind() == domain::LaunchStateKind::Deleting)
            co_return Error::msg("cannot prepare an instance that is being deleted");
    }
    // Held from before the instance is queued until it is inactive again.
    auto leasing = hold_for_launch(self, instance_id);
    CO_TRY(in.lease, co_await std::move(leasing));
    {
        auto registry = co_await self->instances.write();
        auto found = registry->find(instance_id);
        if (found == registry->end()) co_return InvalidInstanceIdError(instance_id);
        auto* data = found->second.data();
        if (!data) co_return Error::msg("Instance " + domain::to_string(instance_id) + " is not in a valid state");

        switch (data->state.kind()) {
            case domain::LaunchStateKind::Inactive: break;
            case domain::LaunchStateKind::Queued:
            case domain::LaunchStateKind::Preparing: {
                const auto previous = data->state.kind() == domain::LaunchStateKind::Queued
                                          ? data->state.get<domain::LaunchStateKind::Queued>()
                                          : data->state.get<domain::LaunchStateKind::Preparing>();
                auto dismissed = co_await vtask::dismiss_task(app->visual_task_manager(app), previous);
                if (!dismissed.ok() && dismissed.error().is<vtask::NonFailedDismissError>())
                    co_return Error::msg("cannot prepare an instance that is already being prepared");
                break;
            }
            case domain::LaunchStateKind::Running:
                co_return Error::msg("cannot prepare an instance that is already running");
            case domain::LaunchStateKind::Deleting:
                co_return Error::msg("cannot prepare an instance that is being deleted");
        }

        // One settings read serves every per-launch fallback.
        CO_TRY(auto settings, co_await settings::get_settings(app->settings_manager(app)));
        in.auto_manage_java = settings.auto_manage_java_system_profiles;
        in.config = data->config;
        const auto& game = in.config.game_configuration;
        if (game.memory) {
            in.min_mb = game.memory->min_mb;
            in.max_mb = game.memory->max_mb;
        } else {
            in.min_mb = saturate_mb(settings.xms);
            in.max_mb = saturate_mb(settings.xmx);
        }
        const std::string global = game.global_java_args ? settings.java_custom_args : std::string();
        in.java_args = global + " " + game.extra_java_args.value_or("");
        if (game.game_resolution) {
            in.resolution = game.game_resolution->kind() == domain::GameResolutionKind::Standard
                                ? game.game_resolution->get<domain::GameResolutionKind::Standard>()
                                : game.game_resolution->get<domain::GameResolutionKind::Custom>();
        } else {
            in.resolution = parse_resolution_setting(settings.game_resolution);
        }
        in.pre_launch_hook = in.config.pre_launch_hook ? in.config.pre_launch_hook : settings.pre_launch_hook;
        in.post_exit_hook = in.config.post_exit_hook ? in.config.post_exit_hook : settings.post_exit_hook;
        in.wrapper_command = in.config.wrapper_command ? in.config.wrapper_command : settings.wrapper_command;
        in.java_override = game.java_override;
        in.shortpath = found->second.shortpath;
        in.instance_path = rt_path::RuntimePath(app->runtime_path).get_instances().get_instance_path(in.shortpath);
        TLOG_DEBUG(kLaunchRequestLog, "instance path: {}", in.instance_path.debug_string());

        if (game.version) {
            if (game.version->kind() == domain::GameVersionKind::Custom)
                co_return Error::msg("Custom versions are not supported yet");
            in.version = game.version->get<domain::GameVersionKind::Standard>();
        } else if (!in.config.modpack) {
            co_return Error::msg("Instance has no associated game version and cannot be launched");
        }

        in.task = std::make_unique<vtask::VisualTask>(launch_account ? domain::Translation::instance_task_launch(in.config.name)
                                                              : domain::Translation::instance_task_prepare(in.config.name));
        in.task_id = co_await vtask::spawn_task(app->visual_task_manager(app), *in.task);
        // Cancellable from the moment it shows as queued.
        in.preparation = app->launch_manager(app)->preparations.add(instance_id);
        in.stop = in.preparation.token();
        data->state = domain::LaunchState::queued(in.task_id);
        publish_state_keys(app, instance_id);
    }

    if (launch_account) {
        // The file is made first: its name, free of any earlier run's, gives the log's start time.
        const fs::path logs = in.instance_path.get_vxl_logs_path();
        std::error_code ec;
        fs::create_directories(logs, ec);
        if (ec)
            TLOG_EVENT_ERROR(kLaunchRequestLog, {log::msg("Failed to create log directory"), {"error", ec.message()}});
        auto [file, start] = LogFile::create_unique(logs, LocalTime::now());
        in.log_file = std::move(file);
        auto [log_id, log] = co_await create_log(self, instance_id, start);
        in.log_id = log_id;
        in.log = std::move(log);
    }

    auto mods = co_await self.app->launch_manager(self.app)->prepare_steps->list_mods(app, instance_id);
    if (!mods.ok()) {
        if (is_not_available(mods.error()))
            TLOG_DEBUG(kLaunchRequestLog, "No mod list in the launch log: {}", mods.error().display());
        else
            TLOG_EVENT_WARN(kLaunchRequestLog, {log::msg("Failed to list mods for the launch log"), {"error", mods.error()}});
    } else if (in.log_file) {
        auto written = record_message(in.log, in.log_file.get(), format_mod_list(*mods));
        if (!written.ok())
            TLOG_EVENT_WARN(kLaunchRequestLog, {log::msg("Failed to write mod list to log file"), {"error", written.error()}});
    }

    in.launch_account = std::move(launch_account);
    in.callback_task = std::move(callback_task);
    auto [done_tx, done_rx] = rt::Oneshot<serde::Unit>::channel();
    LaunchHandle handle{std::move(done_rx), in.task_id};
    rt::spawn(launch_task(std::move(in), std::move(done_tx)), "launch task");
    co_return handle;
}

}  // namespace tarnel::launch

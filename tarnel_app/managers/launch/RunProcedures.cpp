/*
 * Both ways to start an instance end in `prepare_game`: `prepare_instance` calls it without an
 * account, `launch_instance` with the active one. A launch first reads that account, then compares
 * the memory the game may take with what is free, unless the warning was dismissed or the caller
 * skips the check. A failure in either returns before `prepare_game` is called.
 */
#include "tarnel_app/managers/launch/RunProcedures.hpp"

#include <algorithm>

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/launch/LaunchRequest.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/settings/Preferences.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"
#include "tarnel_repos/db/Account.hpp"

namespace tarnel::launch {

using instance::InvalidInstanceIdError;

rt::Task<Result<account::FullAccount>> get_active_account(AppHandle app) {
    CO_TRY(auto uuid, co_await account::get_active_uuid(app->account_manager(app)));
    if (!uuid) co_return Error::msg("attempted to launch instance without an account");
    // The uuid and its row come from separate reads, so a uuid without a row gets an error of its
    // own.
    auto lookup = app->db_client->account().find_first({repos::db::account::uuid.equals(*uuid)});
    CO_TRY(auto row, co_await lookup.exec());
    if (!row) co_return Error::msg("currenly active account could not be read from database");
    co_return account::FullAccount::try_from(*row);
}

rt::Task<Result<std::uint16_t>> get_effective_memory(LaunchManagerRef self, InstanceId id) {
    auto reading = instance::read_instance(self.app->instance_manager(self.app), id);
    CO_TRY(const auto entry, co_await std::move(reading));
    const auto* data = entry.data();
    if (!data) co_return Error::msg("Instance " + domain::to_string(id) + " is not in a valid state");
    if (const auto& memory = data->config.game_configuration.memory) co_return memory->max_mb;
    CO_TRY(auto settings, co_await settings::get_settings(self.app->settings_manager(self.app)));
    // Clamped before the cast, which would otherwise wrap: a setting of 70000 gives 65535, not
    // 4464.
    co_return static_cast<std::uint16_t>(std::clamp<std::int32_t>(settings.xmx, 0, 65535));
}

Result<void> check_memory(InstanceId id, std::uint64_t requested_mb, std::uint64_t available_bytes) {
    const std::uint64_t available_mb = available_bytes / (1024 * 1024);
    if (available_mb == 0) return {};
    // A request of 4096 MB needs 5596 MB free: exactly 5596 passes, 5595 fails.
    if (requested_mb + kMemoryReserveMb > available_mb) return InsufficientMemoryError(id, requested_mb, available_mb);
    return {};
}

rt::Task<Result<domain::VisualTaskId>> prepare_instance(LaunchManagerRef self, InstanceId id) {
    CO_TRY(auto handle, co_await prepare_game(self, id, std::nullopt, std::nullopt, true));
    co_return handle.task_id;  // the task runs on without its handle
}

rt::Task<Result<void>> launch_instance(LaunchManagerRef self, InstanceId id, bool skip_memory_check) {
    const AppHandle app = self.app;
    CO_TRY(auto account, co_await get_active_account(app));
    auto dismissed = co_await settings::is_memory_warning_dismissed(app->settings_manager(app));
    // A failed read of this setting counts as not dismissed, so it neither stops the launch nor
    // turns the check off.
    const bool warning_dismissed = dismissed.ok() && *dismissed;
    // With the check off, neither the instance's maximum nor the free memory is read here, so an
    // error from reading the maximum cannot end the launch at this point.
    if (!warning_dismissed && !skip_memory_check) {
        CO_TRY(auto requested, co_await get_effective_memory(self, id));
        const auto available = co_await system_info::get_available_ram(app->system_info_manager(app));
        CO_TRY_VOID(check_memory(id, requested, available));
    }
    CO_TRY(auto handle, co_await prepare_game(self, id, std::move(account), std::nullopt, false));
    (void)handle;
    co_return ok();
}

}  // namespace tarnel::launch

#include "tarnel_app/managers/account/AccountRefreshService.hpp"

#include <algorithm>
#include <map>

#include "tarnel_app/managers/app/CoreModuleStatus.hpp"
#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_scheduler/Notify.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kAccountRefreshServiceLog = "tarnel_app::managers::account";
using Steady = std::chrono::steady_clock;

// Waits while a status-check cooldown set by another check lies ahead.
rt::Task<void> honour_cooldown(AccountRef self) {
    auto guard = co_await self->status_check_cooldown.lock();
    if (*guard) {
        const auto until = **guard;
        if (until > Steady::now()) co_await rt::sleep(until - Steady::now());
        guard->reset();
    }
}

// One account per pass, the one checked least recently.
rt::Task<void> status_loop(std::weak_ptr<AppInner> weak, RefreshServiceTiming timing) {
    std::map<std::string, Steady::time_point> last_checked;
    for (;;) {
        auto app = weak.lock();
        if (!app) co_return;
        auto self = app->account_manager(app);
        co_await honour_cooldown(self);
        if (auto rows = co_await get_account_entries(self); rows.ok()) {
            std::erase_if(last_checked, [&](const auto& entry) {
                return std::none_of(rows->begin(), rows->end(),
                                    [&](const auto& r) { return r.access_token && r.uuid == entry.first; });
            });
            for (const auto& row : *rows)
                if (row.access_token && !last_checked.contains(row.uuid)) last_checked.emplace(row.uuid, Steady::now());
            auto oldest = std::min_element(last_checked.begin(), last_checked.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
            if (oldest != last_checked.end()) {
                const std::string uuid = oldest->first;
                TLOG_DEBUG(kAccountRefreshServiceLog, "Checking least recently checked account {} validity", uuid);
                auto checked = co_await refresh_account_status(self, uuid, false);
                if (!checked.ok())
                    TLOG_EVENT_ERROR(kAccountRefreshServiceLog, {log::msg("Failed to check account status for {}", uuid),
                                               {"error", checked.error().debug()}});
                last_checked[uuid] = Steady::now();
            }
        }
        app.reset();  // the state is not kept alive by a sleeping loop
        co_await rt::sleep(timing.pass_interval);
    }
}

// The linked account first, then the active one, then by recent use.
void order_rows(std::vector<repos::db::account::Data>& rows, const std::optional<std::string>& linked,
                const std::optional<std::string>& active) {
    auto key = [&](const repos::db::account::Data& r) {
        if (linked && r.uuid == *linked) return 0;
        if (active && r.uuid == *active) return 1;
        return 2;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

rt::Task<void> refresh_loop(std::weak_ptr<AppInner> weak, std::shared_ptr<rt::Notify> notifier,
                            RefreshServiceTiming timing) {
    bool attempted = false;
    for (;;) {
        auto app = weak.lock();
        if (!app) co_return;
        auto self = app->account_manager(app);
        std::optional<std::string> active, linked;
        if (auto a = co_await get_active_uuid(self); a.ok()) active = *a;
        if (auto s = co_await settings::read_settings(app->settings_manager(app)); s.ok()) linked = s->vxl_account_id;
        if (auto rows = co_await get_account_entries(self); rows.ok()) {
            order_rows(*rows, linked, active);
            for (const auto& row : *rows) {
                TLOG_TRACE(kAccountRefreshServiceLog, "Considering checking account: {} {}", row.uuid, row.username);
                auto full = FullAccount::try_from(row);
                if (!full.ok()) {
                    TLOG_ERROR(kAccountRefreshServiceLog, "Badly formed account entry for uuid {}. Cannot check refresh status.", row.uuid);
                    continue;
                }
                // Offline accounts have nothing to refresh.
                if (full->is_offline()) continue;
                if (!(full->microsoft->token_expires - std::chrono::hours(12) < std::chrono::system_clock::now()))
                    continue;
                TLOG_DEBUG(kAccountRefreshServiceLog, "Attempting to refresh access token for expired account {}", row.uuid);
                auto started = co_await refresh_account(self, row.uuid);
                if (!started.ok()) {
                    TLOG_ERROR(kAccountRefreshServiceLog, "Failed to refresh access token for {}", row.uuid);
                    notifier->notify_one();
                    attempted = true;
                    continue;
                }
                // The first pass waits for the refresh until it has settled:
                // offline, its retries go on in the background.
                if (!attempted) {
                    co_await started->settled();
                    notifier->notify_one();
                    attempted = true;
                }
                break;
            }
        }
        notifier->notify_one();
        app.reset();
        co_await rt::sleep(timing.pass_interval);
    }
}

}  // namespace

rt::Task<void> AccountRefreshService::start(std::shared_ptr<AppInner> app, RefreshServiceTiming timing) {
    std::weak_ptr<AppInner> weak = app;
    app.reset();
    rt::spawn(status_loop(weak, timing), "account_status_loop");
    auto notifier = std::make_shared<rt::Notify>();
    rt::spawn(refresh_loop(weak, notifier, timing), "account_refresh_loop");
    auto first_pass = notifier->notified();
    auto waited = co_await rt::with_timeout(std::move(first_pass), timing.initial_wait);
    if (waited.ok()) {
        update_core_module_status(CoreModuleStatus::AccountRefreshComplete);
        TLOG_INFO(kAccountRefreshServiceLog, "Initial refresh complete");
    } else {
        TLOG_ERROR(kAccountRefreshServiceLog, "Failed to wait for initial refresh to complete");
    }
}

}  // namespace tarnel::account

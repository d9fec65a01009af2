#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"

#include "tarnel_app/managers/account/AccountKeys.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kVxlOpsLog = "tarnel_app::managers::account";
constexpr std::string_view kEmailLinePrefix = "_VXL_ACCOUNT_EMAIL_:";
constexpr std::string_view kNoSuchAccount = "attempted to get an account that does not exist";
namespace db = repos::db;
using Clock = std::chrono::steady_clock;

// The first stored account whose uuid is exactly `uuid`, or `missing` as the error.
rt::Task<Result<db::account::Data>> find_account(AccountRef self, std::string uuid, std::string_view missing) {
    CO_TRY(auto rows, co_await get_account_entries(self));
    for (auto& row : rows)
        if (row.uuid == uuid) co_return std::move(row);
    co_return Error::msg(std::string(missing));
}

// The account and its account-service token.
rt::Task<Result<clients::Token>> token_of(AccountRef self, std::string uuid, std::string_view missing) {
    CO_TRY(auto row, co_await find_account(self, std::move(uuid), missing));
    co_return co_await ensure_vxl_auth_token(self, std::move(row));
}

void invalidate_user(const AccountRef& self, const std::string& uuid) {
    self.app->invalidate(keys::kPeekVxlAccount, Json(uuid));
    self.app->invalidate(keys::kGetVxlAccount);
}

// C0 controls, DEL, C1 controls (U+0080 to U+009F) and the Unicode line and
// paragraph separators.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return true;
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f) return true;
        if (c == 0xe2 && next == 0x80 && i + 2 < text.size()) {
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (third == 0xa8 || third == 0xa9) return true;
        }
    }
    return false;
}

}  // namespace

rt::Task<Result<clients::Token>> vxl_token_for(AccountRef self, std::string uuid, std::string_view missing) {
    return token_of(std::move(self), std::move(uuid), missing);
}

std::string vxl_email_line(const std::optional<std::string>& email) {
    std::string line(kEmailLinePrefix);
    if (email && !has_control_character(*email)) line += *email;
    return line;
}

void print_vxl_email_line(const std::optional<std::string>& email) {
    if (email && has_control_character(*email))
        TLOG_WARN(kVxlOpsLog, "The product account's e-mail holds a control character; it is not announced");
    io::print_line(vxl_email_line(email));
}

rt::Task<Result<clients::Token>> exchange_vxl_token(AccountRef self, std::string uuid) {
    auto accounts = self.app->db_client->account();
    auto lookup = accounts.find_unique(db::account::uuid.equals(uuid));
    CO_TRY(auto row, co_await lookup.exec());
    if (!row) co_return Error::msg("Account not found: " + uuid);
    if (!row->id_token) co_return Error::msg("No MS id_token for account " + uuid + ", cannot exchange VXL token");
    auto answer = co_await self->account_service.exchange_token(clients::Token(*row->id_token));
    if (!answer.ok()) co_return std::move(answer).error().context("VXL token exchange failed for account " + uuid);
    TLOG_INFO(kVxlOpsLog, "Successfully exchanged VXL token for account {}", uuid);
    clients::Token token = std::move(answer->access_token);
    auto store = accounts.update(db::account::uuid.equals(uuid), {db::account::vxl_token.set(token.expose())});
    CO_TRY_VOID(co_await store.exec());
    self.app->invalidate(keys::kGetAccounts, Json(uuid));
    co_return token;
}

rt::Task<Result<clients::Token>> ensure_vxl_auth_token(AccountRef self, db::account::Data account) {
    if (account.vxl_token) co_return clients::Token(*account.vxl_token);
    const std::string uuid = account.uuid;
    {
        auto guard = co_await self->vxl_token_backoff.lock();
        auto it = guard->find(uuid);
        const auto now = Clock::now();
        if (it != guard->end() && it->second.retry_after > now) {
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(it->second.retry_after - now);
            co_return Error::msg("VXL token exchange rate-limited for account " + uuid + ", next retry in " +
                                 std::to_string(left.count()) + "s");
        }
    }
    if (!account.id_token)
        co_return Error::msg("No MS id_token available for account " + uuid + ", cannot exchange VXL token");
    auto exchanged = co_await exchange_vxl_token(self, uuid);
    auto guard = co_await self->vxl_token_backoff.lock();
    if (exchanged.ok()) {
        guard->erase(uuid);
        co_return std::move(exchanged).value();
    }
    auto it = guard->find(uuid);
    std::chrono::seconds backoff{30};
    if (it != guard->end()) backoff = std::min(it->second.backoff * 2, std::chrono::seconds(300));
    (*guard)[uuid] = VxlBackoff{Clock::now() + backoff, backoff};
    TLOG_WARN(kVxlOpsLog, "VXL token exchange failed for account {}, backing off for {}s: {}", uuid, backoff.count(),
              exchanged.error().display());
    co_return std::move(exchanged).error();
}

rt::Task<Result<void>> refresh_all_vxl_tokens(AccountRef self) {
    CO_TRY(auto rows, co_await get_account_entries(self));
    std::size_t eligible = 0;
    for (const auto& row : rows) eligible += row.id_token ? 1 : 0;
    TLOG_DEBUG(kVxlOpsLog, "[startup-timing] refresh_all_vxl_tokens: {} eligible account(s) of {} total", eligible,
               rows.size());
    for (const auto& row : rows) {
        if (!row.id_token) continue;
        const auto start = Clock::now();
        TLOG_INFO(kVxlOpsLog, "Refreshing VXL token for account {}", row.uuid);
        auto exchanged = co_await exchange_vxl_token(self, row.uuid);
        if (exchanged.ok())
            TLOG_DEBUG(kVxlOpsLog, "[startup-timing] exchange_vxl_token({}) ok in {}s", row.uuid,
                       log::seconds_since(start));
        else
            TLOG_WARN(kVxlOpsLog, "[startup-timing] exchange_vxl_token({}) failed in {}s: {}", row.uuid,
                      log::seconds_since(start), exchanged.error().display());
    }
    co_return ok();
}

rt::Task<Result<VxlAccountState>> get_vxl_account(AccountRef self) {
    CO_TRY(auto settings, co_await settings::read_settings(self.app->settings_manager(self.app)));
    if (!settings.vxl_account_id) co_return VxlAccountState{VxlAccountStateKind::Unset, {}};
    if (settings.vxl_account_id->empty()) co_return VxlAccountState{VxlAccountStateKind::Skipped, {}};
    CO_TRY(auto token,
           co_await token_of(self, *settings.vxl_account_id, "attempted to get a vxl account that does not exist"));
    CO_TRY(auto user, co_await self->account_service.get_account(std::move(token)));
    if (!user) co_return VxlAccountState{VxlAccountStateKind::Invalid, {}};
    co_return VxlAccountState{VxlAccountStateKind::Valid, std::move(user)};
}

rt::Task<Result<std::optional<clients::VXLUser>>> peek_vxl_account(AccountRef self, std::string uuid) {
    CO_TRY(auto token, co_await token_of(self, std::move(uuid), kNoSuchAccount));
    co_return co_await self->account_service.get_account(std::move(token));
}

rt::Task<Result<void>> save_vxl_account(AccountRef self, std::optional<std::string> uuid) {
    auto write = self.app->db_client->app_configuration().update_many(
        {}, {db::app_configuration::vxl_account_uuid.set(uuid)});
    CO_TRY_VOID(co_await write.exec());
    self.app->invalidate(keys::kGetVxlAccount);
    self.app->invalidate(keys::kGetSettings);
    if (!uuid) {
        print_vxl_email_line(std::nullopt);
        co_return ok();
    }
    CO_TRY(auto rows, co_await get_account_entries(self));
    std::optional<std::string> email;
    for (const auto& row : rows) {
        if (row.uuid != *uuid) continue;
        // The stored token as it is: no exchange here.
        if (row.vxl_token) {
            auto user = co_await self->account_service.get_account(clients::Token(*row.vxl_token));
            if (user.ok() && *user) email = (*user)->email;
        }
        break;
    }
    print_vxl_email_line(email);
    co_return ok();
}

rt::Task<Result<void>> remove_vxl_account(AccountRef self) {
    auto write = self.app->db_client->app_configuration().update_many(
        {}, {db::app_configuration::vxl_account_uuid.set(std::nullopt),
             db::app_configuration::vxl_account_status.set(std::nullopt)});
    CO_TRY_VOID(co_await write.exec());
    self.app->invalidate(keys::kGetVxlAccount);
    self.app->invalidate(keys::kGetSettings);
    TLOG_INFO(kVxlOpsLog, "{}", kEmailLinePrefix);
    print_vxl_email_line(std::nullopt);
    co_return ok();
}

rt::Task<Result<clients::VXLUser>> register_vxl_account(AccountRef self, std::string uuid, std::string email,
                                                    std::string display_name) {
    CO_TRY(auto token, co_await token_of(self, uuid, kNoSuchAccount));
    auto user = co_await self->account_service.register_account(std::move(token), std::move(email),
                                                                std::move(display_name));
    if (!user.ok()) co_return std::move(user).error().context("failed to register account: " + uuid);
    invalidate_user(self, uuid);
    co_return std::move(user).value();
}

rt::Task<Result<void>> request_new_verification_token(AccountRef self, std::string uuid) {
    CO_TRY(auto token, co_await token_of(self, uuid, kNoSuchAccount));
    auto sent = co_await self->account_service.request_new_verification_token(std::move(token));
    invalidate_user(self, uuid);
    co_return sent;
}

rt::Task<Result<void>> request_email_change(AccountRef self, std::string uuid, std::string email) {
    CO_TRY(auto token, co_await token_of(self, uuid, kNoSuchAccount));
    auto sent = co_await self->account_service.request_email_change(std::move(token), std::move(email));
    invalidate_user(self, uuid);
    co_return sent;
}

rt::Task<Result<void>> wait_for_account_verification(AccountRef self, std::string uuid) {
    CO_TRY(auto token, co_await token_of(self, std::move(uuid), kNoSuchAccount));
    TLOG_INFO(kVxlOpsLog, "Waiting for account validation");
    co_return co_await self->account_service.wait_for_account_validation(std::move(token));
}

rt::Task<Result<void>> request_vxl_account_deletion(AccountRef self, std::string uuid) {
    CO_TRY(auto token,
           co_await token_of(self, uuid, "attempted to request a vxl account deletion for an account that does not exist"));
    auto sent = co_await self->account_service.request_deletion(std::move(token));
    invalidate_user(self, uuid);
    co_return sent;
}

rt::Task<Result<void>> cancel_vxl_account_deletion(AccountRef self, std::string uuid) {
    CO_TRY(auto token,
           co_await token_of(self, uuid, "attempted to cancel a vxl account deletion for an account that does not exist"));
    auto sent = co_await self->account_service.cancel_deletion(std::move(token));
    invalidate_user(self, uuid);
    co_return sent;
}

rt::Task<Result<void>> change_display_name(AccountRef self, std::string uuid, std::string display_name) {
    CO_TRY(auto token, co_await token_of(self, uuid, kNoSuchAccount));
    CO_TRY_VOID(co_await self->account_service.change_display_name(std::move(token), std::move(display_name)));
    invalidate_user(self, uuid);
    co_return ok();
}

rt::Task<Result<std::vector<clients::DisplayNameHistoryEntry>>> get_display_name_history(AccountRef self,
                                                                                     std::string user_id) {
    co_return co_await self->account_service.get_display_name_history(std::move(user_id));
}

rt::Task<Result<void>> clear_display_name_history(AccountRef self, std::string uuid) {
    CO_TRY(auto token, co_await token_of(self, std::move(uuid), kNoSuchAccount));
    co_return co_await self->account_service.clear_display_name_history(std::move(token));
}

rt::Task<Result<void>> upload_profile_icon(AccountRef self, std::string uuid, std::string icon_path) {
    CO_TRY(auto token, co_await token_of(self, uuid, kNoSuchAccount));
    auto sent = co_await self->account_service.upload_profile_icon(std::move(token), std::move(icon_path));
    invalidate_user(self, uuid);
    co_return sent;
}

rt::Task<Result<void>> delete_profile_icon(AccountRef self, std::string uuid) {
    CO_TRY(auto token,
           co_await token_of(self, uuid, "attempted to delete profile icon for an account that does not exist"));
    auto sent = co_await self->account_service.delete_profile_icon(std::move(token));
    invalidate_user(self, uuid);
    co_return sent;
}

}  // namespace tarnel::account

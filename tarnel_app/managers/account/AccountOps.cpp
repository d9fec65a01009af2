// Refreshes, deletion, the sign-in slot, the protocol callback and the
// account-service token of the account manager.

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/AccountKeys.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/engine/QueryError.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kAccountOpsLog = "tarnel_app::managers::account";
namespace db = repos::db;


// Publishes the status key of a device-code or browser sign-in.
class EnrollCtx final : public InvalidateCtx {
public:
    explicit EnrollCtx(std::weak_ptr<AppInner> app) : app_(std::move(app)) {}
    rt::Task<void> invalidate() override {
        if (auto app = app_.lock()) app->invalidate(keys::kEnrollStatus);
        else TLOG_ERROR(kAccountOpsLog, "App was dropped before its final usage");
        co_return;
    }

private:
    std::weak_ptr<AppInner> app_;
};

// Writes the outcome of a refresh back to the stored account.
class RefreshCtx final : public InvalidateCtx {
public:
    RefreshCtx(FullAccount account, std::weak_ptr<AppInner> app) : account_(std::move(account)), app_(std::move(app)) {}

    // The status of this refresh's own task: set before the task is registered,
    // so an entry of another (later) refresh of the same account is left alone.
    void own(const std::shared_ptr<StatusHolder>& status) { own_ = status; }

    rt::Task<void> invalidate() override {
        auto app = app_.lock();
        if (!app) {
            TLOG_ERROR(kAccountOpsLog, "App was dropped before its final usage");
            co_return;
        }
        auto self = app->account_manager(app);
        const std::string& uuid = account_.uuid;
        auto registry = co_await self->refresh_tasks.write();
        auto it = registry->find(uuid);
        // Not registered (any more): the refresh was cancelled, by a deletion for one.
        if (it == registry->end() || it->second.status() != own_.lock()) co_return;
        auto holder = it->second.status();
        auto held = co_await holder->status.read();
        const EnrollmentStatus& status = *held;

        if (const auto* complete = std::get_if<status::Complete>(&status)) {
            auto refreshed = FullAccount::from_api(complete->account);
            if (complete->account.keep_stored_vxl_token && account_.microsoft && refreshed.microsoft)
                refreshed.microsoft->vxl_token = account_.microsoft->vxl_token;
            auto stored = co_await add_account(self, std::move(refreshed), IfMissing::Skip);
            if (stored.ok()) {
                TLOG_INFO(kAccountOpsLog, "Refreshed account {}", uuid);
                auto backoff = co_await self->vxl_token_backoff.lock();
                backoff->erase(uuid);
            } else {
                TLOG_EVENT_ERROR(kAccountOpsLog, {log::msg("Failed to update account information {}", uuid),
                                           {"error", stored.error().display_chain()}});
            }
        } else if (const auto* failed = std::get_if<status::Failed>(&status)) {
            if (account_.is_offline()) {
                TLOG_ERROR(kAccountOpsLog, "account type was not microsoft during refresh for {}", uuid);
            } else if (std::holds_alternative<EnrollmentError>(failed->error)) {
                TLOG_WARN(kAccountOpsLog,
                          "Failed to refresh account {} due to an account validity issue, marking the account as "
                          "requiring relogin (Invalid)",
                          uuid);
                FullAccount invalid = account_;
                invalid.microsoft->refresh_token.reset();
                invalid.microsoft->id_token.reset();
                invalid.microsoft->vxl_token.reset();
                invalid.microsoft->email.reset();
                if (auto stored = co_await add_account(self, std::move(invalid), IfMissing::Skip); !stored.ok())
                    TLOG_ERROR(kAccountOpsLog, "Failed to mark account {} as invalid: {}", uuid, stored.error().display_chain());
            } else {
                TLOG_WARN(kAccountOpsLog, "Failed to refresh account {}: {}", uuid, std::get<Error>(failed->error).debug());
            }
        } else if (!std::holds_alternative<status::NeedsProfileCreation>(status)) {
            co_return;  // an intermediate status: nothing to store yet
        }
        // The refresh is over (also for an offline account and a missing
        // profile): unregister it so a later refresh can start.
        held.unlock();
        auto task = std::move(it->second);
        registry->erase(it);
        registry.unlock();
    }

private:
    FullAccount account_;
    std::weak_ptr<AppInner> app_;
    std::weak_ptr<StatusHolder> own_;
};

SignInContext sign_in_context(const AccountManager& m, std::function<void()> on_unreached = {}) {
    return SignInContext{m.sign_in_client(std::move(on_unreached)), m.endpoints, m.callback_ports,
                         m.browser_wait_limit, m.own_client()};
}

// Stores a finished sign-in and makes it the active account.
rt::Task<Result<void>> store_signed_in(AccountRef self, const clients::FullAccount& result) {
    auto account = FullAccount::from_api(result);
    const std::string uuid = account.uuid;
    CO_TRY_VOID(co_await add_account(self, std::move(account)));
    CO_TRY_VOID(co_await set_active_uuid(self, uuid));
    co_return ok();
}

// Fetches the account-service token of a stored sign-in; a failure is only logged.
rt::Task<void> exchange_after_sign_in(AccountRef self, const std::string& uuid, std::string_view warn_prefix) {
    if (auto exchanged = co_await exchange_vxl_token(self, uuid); !exchanged.ok()) {
        TLOG_WARN(kAccountOpsLog, "{}{}", warn_prefix, exchanged.error().display());
    } else {
        auto backoff = co_await self->vxl_token_backoff.lock();
        backoff->erase(uuid);
    }
}

// Takes the enrollment out of the slot if the slot still holds the one whose status is `holder`.
rt::Task<std::optional<EnrollmentTask>> take_enrollment(AccountRef self, const std::shared_ptr<StatusHolder>& holder) {
    auto slot = co_await self->enrollment_slot.write();
    std::optional<EnrollmentTask> taken;
    if ((*slot) && (*slot)->status() == holder) {
        taken = std::move(*slot);
        slot->reset();
    }
    co_return taken;
}

}  // namespace

rt::Task<Result<RefreshJoin>> refresh_account(AccountRef self, std::string uuid) {
    TLOG_INFO(kAccountOpsLog, "Refreshing account {}", uuid);
    auto lookup = self.app->db_client->account().find_unique(db::account::uuid.equals(uuid));
    auto row = co_await lookup.exec();
    if (!row.ok()) co_return Error::wrap(RefreshAccountError(RefreshAccountError::Kind::Query), std::move(row).error());
    if (!*row) co_return RefreshAccountError(RefreshAccountError::Kind::NoAccount);
    if (!(*row)->ms_refresh_token) {
        TLOG_WARN(kAccountOpsLog, "No refresh token, aborting refresh for {}", uuid);
        co_return RefreshAccountError(RefreshAccountError::Kind::NoRefreshToken);
    }
    auto registry = co_await self->refresh_tasks.write();
    if (registry->contains(uuid)) {
        TLOG_WARN(kAccountOpsLog, "{} is already being refreshed", uuid);
        co_return RefreshAccountError(RefreshAccountError::Kind::AlreadyRefreshing);
    }
    auto full = FullAccount::try_from(**row);
    if (!full.ok()) {
        auto cause = std::move(full).error();
        co_return Error::wrap(RefreshAccountError(RefreshAccountError::Kind::DbLoad, cause.display()), cause);
    }
    Token refresh_token(*(*row)->ms_refresh_token);
    auto ctx = std::make_shared<RefreshCtx>(std::move(full).value(), std::weak_ptr<AppInner>(self.app));
    auto settled = std::make_shared<rt::Notify>();
    auto sign_in = sign_in_context(self.manager, [settled] { settled->notify_one(); });
    auto [task, join] = EnrollmentTask::refresh(std::move(sign_in), std::move(refresh_token), ctx,
                                                self->account_service, settled);
    ctx->own(task.status());  // the task's first report waits for the lock held here
    registry->emplace(uuid, std::move(task));
    registry.unlock();
    self.app->invalidate(keys::kGetAccounts, Json(uuid));
    co_return std::move(join);
}

rt::Task<Result<void>> start_account_refresh(AccountRef self, std::string uuid) {
    auto starting = refresh_account(std::move(self), std::move(uuid));
    CO_TRY_VOID(co_await std::move(starting));
    co_return ok();
}

rt::Task<Result<void>> delete_account(AccountRef self, std::string uuid) {
    auto accounts = self.app->db_client->account();
    // Learn first that the account exists: nothing is switched or unlinked for a wrong uuid.
    auto lookup = accounts.find_unique(db::account::uuid.equals(uuid));
    CO_TRY(auto existing, co_await lookup.exec());
    if (!existing) co_return DeleteAccountError(uuid);

    CO_TRY(auto settings, co_await settings::get_settings(self.app->settings_manager(self.app)));
    if (settings.active_account_uuid == uuid) {
        auto next_query = accounts.find_first({db::account::uuid.not_(uuid)});
        next_query.order_by(db::account::last_used.order(repos::SortOrder::Desc));
        CO_TRY(auto next, co_await next_query.exec());
        std::optional<std::string> replacement;
        if (next) replacement = next->uuid;
        CO_TRY_VOID(co_await set_active_uuid(self, std::move(replacement)));
    }
    CO_TRY(auto all, co_await get_account_entries(self));
    if (settings.vxl_account_uuid == uuid || all.size() == 1) CO_TRY_VOID(co_await remove_vxl_account(self));

    // A refresh of the account that is still running must not store it again:
    // take it out (which aborts it). A refresh already storing holds the lock
    // until it is done, and a later one finds no row to update.
    std::optional<EnrollmentTask> refresh;
    {
        auto registry = co_await self->refresh_tasks.write();
        if (auto it = registry->find(uuid); it != registry->end()) {
            refresh.emplace(std::move(it->second));
            registry->erase(it);
        }
    }
    if (refresh) TLOG_INFO(kAccountOpsLog, "Cancelled the running refresh of {}", uuid);
    refresh.reset();

    auto removal = accounts.delete_(db::account::uuid.equals(uuid));
    auto removed = co_await removal.exec();
    if (!removed.ok()) {
        if (const auto* q = removed.error().find<repos::QueryError>(); q && q->is_not_found())
            co_return DeleteAccountError(uuid);
        co_return std::move(removed).error();
    }
    TLOG_INFO(kAccountOpsLog, "Deleted account {}", uuid);
    {
        auto backoff = co_await self->vxl_token_backoff.lock();
        backoff->erase(uuid);
    }
    self.app->invalidate(keys::kGetAccounts);
    co_return ok();
}

rt::Task<void> begin_enrollment(AccountRef self) {
    auto slot = co_await self->enrollment_slot.write();
    if (*slot) {
        TLOG_INFO(kAccountOpsLog, "Auto-canceling previous enrollment before starting new device code enrollment");
        slot->reset();
    }
    TLOG_INFO(kAccountOpsLog, "Beginning account enrollment (device code)");
    auto ctx = std::make_shared<EnrollCtx>(std::weak_ptr<AppInner>(self.app));
    slot->emplace(EnrollmentTask::begin(sign_in_context(self.manager), std::move(ctx)));
    slot.unlock();
    self.app->invalidate(keys::kEnrollStatus);
}

rt::Task<void> begin_enrollment_browser(AccountRef self, bool open_browser) {
    auto slot = co_await self->enrollment_slot.write();
    if (*slot) {
        TLOG_INFO(kAccountOpsLog, "Auto-canceling previous enrollment before starting new browser enrollment");
        slot->reset();
    }
    TLOG_INFO(kAccountOpsLog, "Beginning account enrollment (browser)");
    auto ctx = std::make_shared<EnrollCtx>(std::weak_ptr<AppInner>(self.app));
    slot->emplace(EnrollmentTask::begin_browser(sign_in_context(self.manager), std::move(ctx), open_browser));
    slot.unlock();
    self.app->invalidate(keys::kEnrollStatus);
}

rt::Task<std::optional<EnrollmentStatus>> get_enrollment_status(AccountRef self) {
    auto slot = co_await self->enrollment_slot.read();
    if (!(*slot)) co_return std::nullopt;
    co_return co_await (*slot)->read_status();
}

rt::Task<Result<void>> cancel_enrollment(AccountRef self) {
    std::optional<EnrollmentTask> taken;
    {
        auto slot = co_await self->enrollment_slot.write();
        taken = std::move(*slot);
        slot->reset();
    }
    self.app->invalidate(keys::kEnrollStatus);
    TLOG_INFO(kAccountOpsLog, "Canceling account enrollment");
    if (!taken) co_return EnrollmentSlotError("CancelEnrollmentStatusError", EnrollmentSlotError::Kind::NotActive);
    taken.reset();
    co_return ok();
}

rt::Task<Result<void>> finalize_enrollment(AccountRef self) {
    std::shared_ptr<StatusHolder> holder;
    std::optional<clients::FullAccount> result;
    {
        auto slot = co_await self->enrollment_slot.write();
        if (!(*slot))
            co_return EnrollmentSlotError("FinalizeEnrollmentError", EnrollmentSlotError::Kind::NotActive);
        holder = (*slot)->status();
        auto status = co_await holder->status.read();
        if (const auto* complete = std::get_if<status::Complete>(&*status)) result = complete->account;
    }
    if (!result) {
        // Not complete: the enrollment leaves the slot and its task stops.
        (void)co_await take_enrollment(self, holder);
        co_return EnrollmentSlotError("FinalizeEnrollmentError", EnrollmentSlotError::Kind::NotComplete);
    }
    // The enrollment stays in the slot until its account is stored: after a
    // failure the sign-in is still complete and can be finalized again.
    CO_TRY_VOID(co_await store_signed_in(self, *result));
    auto finished = co_await take_enrollment(self, holder);
    co_await exchange_after_sign_in(self, result->mc.profile.id, "Failed to exchange VXL token during enrollment: ");
    self.app->invalidate(keys::kEnrollStatus);
    finished.reset();
    co_return ok();
}

rt::Task<Result<void>> resume_enrollment(AccountRef self) {
    auto slot = co_await self->enrollment_slot.read();
    if (!(*slot)) co_return EnrollmentSlotError("ResumeEnrollmentError", EnrollmentSlotError::Kind::NotActive);
    auto holder = (*slot)->status();
    slot.unlock();

    EnrollmentStatus taken = status::McProfile{};
    {
        auto status = co_await holder->status.write();
        if (!std::holds_alternative<status::NeedsProfileCreation>(*status))
            co_return EnrollmentSlotError("ResumeEnrollmentError", EnrollmentSlotError::Kind::NotInProfileCreationState);
        std::swap(taken, *status);
    }
    auto pending = std::get<status::NeedsProfileCreation>(std::move(taken));
    auto profile = co_await clients::get_profile(self.app->web_client(), self->endpoints, pending.access_token);
    auto failure = [&]() -> std::optional<Error> {
        if (!profile.ok()) return profile.error();
        if (const auto* e = std::get_if<clients::GetProfileError>(&profile.value()))
            return Error::msg("Failed to get profile after creation: " + e->display());
        return std::nullopt;
    }();
    if (failure) {
        // Put the sign-in back where it was, so the user can try again.
        auto status = co_await holder->status.write();
        *status = std::move(pending);
        co_return std::move(*failure);
    }
    clients::FullAccount result{std::move(pending.ms),
                            clients::McAccount{std::move(pending.mc), std::get<clients::McProfile>(std::move(profile).value())},
                            std::nullopt};
    {
        auto status = co_await holder->status.write();
        *status = status::Complete{result};
    }
    self.app->invalidate(keys::kEnrollStatus);
    CO_TRY_VOID(co_await store_signed_in(self, result));
    co_await exchange_after_sign_in(self, result.mc.profile.id, "Failed to exchange VXL token during resume_enrollment: ");
    co_return ok();
}

namespace {

std::string optional_host(const std::optional<std::string>& host) {
    return host ? "Some(\"" + *host + "\")" : std::string("None");
}

}  // namespace

Result<ProtocolOAuthCallback> ProtocolHandler::handle_callback(std::string_view url) {
    auto parts = text::parse_url(url);
    if (!parts) {
        const bool has_scheme = url.find(':') != std::string_view::npos &&
                                url.find(':') < url.find_first_of("/?#");
        return Error::msg(std::string("Invalid protocol URL: ") +
                          (has_scheme ? "invalid URL syntax" : "relative URL without a base"));
    }
    TLOG_INFO(kAccountOpsLog, "Handling protocol callback: scheme={}, host={}, path={}", parts->scheme,
              optional_host(parts->host), parts->path);
    if (parts->scheme != "vexlar")
        return Error::msg("Invalid protocol scheme: expected 'vexlar', got '" + parts->scheme + "'");
    const bool location = parts->host ? *parts->host == "oauth" && parts->path == "/callback"
                                      : parts->path == "oauth/callback" || parts->path == "/oauth/callback";
    if (!location)
        return Error::msg("Invalid protocol URL: expected 'vexlar://oauth/callback', got host=" +
                          optional_host(parts->host) + " path='" + parts->path + "'");
    ProtocolOAuthCallback callback;
    std::optional<std::string> code;
    const auto q = url.find('?');
    const auto query = q == std::string_view::npos ? std::string_view() : url.substr(q + 1, url.find('#', q) - q - 1);
    for (auto& [key, value] : text::parse_form(query)) {
        if (key == "code") code = value;
        else if (key == "state") callback.state = value;
        else if (key == "error") callback.error = value;
        else if (key == "error_description") callback.error_description = value;
        else TLOG_DEBUG(kAccountOpsLog, "Unknown query parameter in protocol callback: {}", key);
    }
    if (callback.error) {
        const std::string d = callback.error_description.value_or("Unknown error");
        TLOG_WARN(kAccountOpsLog, "OAuth protocol callback error: {} - {}", *callback.error, d);
        return Error::msg("OAuth error: " + *callback.error + " - " + d);
    }
    if (!code || code->empty()) return Error::msg("Protocol callback missing authorization code");
    callback.code = std::move(*code);
    TLOG_INFO(kAccountOpsLog, "Successfully parsed OAuth protocol callback");
    return callback;
}

rt::Task<Result<void>> handle_protocol_callback(AccountRef self, std::string url) {
    TLOG_INFO(kAccountOpsLog, "Received protocol callback");
    CO_TRY(auto callback, ProtocolHandler::handle_callback(url));
    auto handler = self->protocol_handler;
    {
        auto stored = co_await handler->callback.write();
        *stored = std::move(callback);
    }
    TLOG_INFO(kAccountOpsLog, "Protocol callback stored successfully");
    co_return ok();
}

}  // namespace tarnel::account

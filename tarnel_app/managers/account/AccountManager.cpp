#include "tarnel_app/managers/account/AccountManager.hpp"

#include <random>

#include "tarnel_app/managers/account/AccountKeys.hpp"
#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/engine/QueryError.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kAccountManagerLog = "tarnel_app::managers::account";
namespace db = repos::db;


std::optional<std::string> column(const std::optional<Token>& token) {
    if (!token) return std::nullopt;
    return token->expose();
}

bool transient_status(int status) { return status >= 500 || status == 408 || status == 429; }

// No answer came from the services: no connection (refused, unreachable, no
// such host) or a transfer stalled past its bound.
bool unreached(const Error& e) {
    const auto* http = e.find<net::HttpError>();
    if (!http) return false;
    using K = net::HttpErrorKind;
    return http->kind() == K::Connect || http->kind() == K::Timeout || http->kind() == K::Resolve;
}

bool transient_failure(const Error& e) {
    const auto* http = e.find<net::HttpError>();
    return unreached(e) || (http && http->kind() == net::HttpErrorKind::Io);
}

// Retries transient failures up to 10 times; the wait before retry n is drawn
// at random from zero to base * 2^n (at most 1800 s). Each attempt that did
// not reach the services is told to `on_unreached` before the wait.
class RetryLayer final : public net::HttpMiddleware {
public:
    static constexpr unsigned kMaxRetries = 10;

    RetryLayer(std::chrono::milliseconds base, std::function<void()> on_unreached)
        : base_(base), on_unreached_(std::move(on_unreached)) {}

    rt::Task<Result<net::HttpResponse>> handle(net::HttpRequest& req, net::Extensions& ext, net::Next next) override {
        for (unsigned attempt = 0;; ++attempt) {
            auto copy = req;
            auto answer = co_await next(copy, ext);
            if (!answer.ok() && on_unreached_ && unreached(answer.error())) on_unreached_();
            const bool transient = answer.ok() ? transient_status(answer->status) : transient_failure(answer.error());
            if (!transient || attempt >= kMaxRetries) co_return answer;
            co_await rt::sleep(delay(attempt));
        }
    }

private:
    std::chrono::milliseconds delay(unsigned attempt) const {
        const auto cap = std::chrono::milliseconds(1800 * 1000);
        auto d = base_ * (1LL << std::min(attempt, 30u));
        if (d > cap) d = cap;
        static thread_local std::mt19937 rng{std::random_device{}()};
        std::uniform_int_distribution<long long> jitter(0, d.count());
        return std::chrono::milliseconds(jitter(rng));
    }
    std::chrono::milliseconds base_;
    std::function<void()> on_unreached_;
};

}  // namespace

AccountManager::AccountManager(const app::WebClients& web, net::HttpClient client, std::string account_service_base)
    : endpoints(clients::SignInEndpoints::from_services(web.config().services)),
      account_service(web, std::move(client), std::move(account_service_base)),
      own_(web.own()) {}

net::HttpClient AccountManager::sign_in_client(std::function<void()> on_unreached) const {
    net::HttpClientBuilder builder = own_;
    builder.with(std::make_shared<RetryLayer>(sign_in_retry_base, std::move(on_unreached)));
    return builder.build();
}

rt::Task<Result<std::optional<std::string>>> get_active_uuid(AccountRef self) {
    CO_TRY(auto settings, co_await settings::get_settings(self.app->settings_manager(self.app)));
    co_return settings.active_account_uuid;
}

rt::Task<Result<void>> set_active_uuid(AccountRef self, std::optional<std::string> uuid) {
    if (uuid) {
        auto lookup = self.app->db_client->account().find_unique(db::account::uuid.equals(*uuid));
        CO_TRY(auto row, co_await lookup.exec());
        if (!row) co_return SetActiveUuidError(*uuid);
    }
    TLOG_INFO(kAccountManagerLog, "Set active account to {}", uuid ? "Some(\"" + *uuid + "\")" : std::string("None"));
    auto write = self.app->db_client->app_configuration().update_many(
        {}, {db::app_configuration::active_account_uuid.set(uuid)});
    CO_TRY_VOID(co_await write.exec());
    self.app->invalidate(keys::kGetActiveUuid);
    co_return ok();
}

rt::Task<Result<std::vector<db::account::Data>>> get_account_entries(AccountRef self) {
    auto query = self.app->db_client->account().find_many({});
    query.order_by(db::account::last_used.order(repos::SortOrder::Desc));
    co_return co_await query.exec();
}

rt::Task<Result<std::vector<AccountWithStatus>>> get_accounts_with_status(AccountRef self) {
    CO_TRY(auto rows, co_await get_account_entries(self));
    std::vector<AccountWithStatus> out;
    for (const auto& row : rows) {
        auto full = FullAccount::try_from(row);
        if (!full.ok()) {
            TLOG_ERROR(kAccountManagerLog, "Skipping account entry: {}", full.error().display());
            continue;
        }
        out.push_back(AccountWithStatus::from(std::move(full).value()));
    }
    co_return out;
}

rt::Task<Result<void>> add_account(AccountRef self, FullAccount account, IfMissing if_missing) {
    auto accounts = self.app->db_client->account();
    auto lookup = accounts.find_unique(db::account::uuid.equals(account.uuid));
    CO_TRY(auto existing, co_await lookup.exec());
    if (!existing && if_missing == IfMissing::Skip) {
        TLOG_INFO(kAccountManagerLog, "Account \"{}\" is gone, not storing it again", account.uuid);
        co_return ok();
    }
    std::vector<db::account::SetParam> tokens;
    if (account.microsoft) {
        const auto& m = *account.microsoft;
        tokens = {db::account::access_token.set(m.access_token.expose()),
                  db::account::ms_refresh_token.set(column(m.refresh_token)),
                  db::account::token_expires.set(m.token_expires),
                  db::account::id_token.set(column(m.id_token)),
                  db::account::vxl_token.set(column(m.vxl_token)),
                  db::account::skin_id.set(m.skin_id)};
    }
    if (existing) {
        TLOG_INFO(kAccountManagerLog, "Updating account information for \"{}\"", account.uuid);
        std::vector<db::account::SetParam> set{db::account::username.set(account.username)};
        if (account.microsoft) {
            for (auto& t : tokens) set.push_back(std::move(t));
        } else {
            set.push_back(db::account::access_token.set(std::nullopt));
            set.push_back(db::account::ms_refresh_token.set(std::nullopt));
            set.push_back(db::account::token_expires.set(std::nullopt));
        }
        auto update = accounts.update(db::account::uuid.equals(account.uuid), std::move(set));
        auto updated = co_await update.exec();
        if (!updated.ok()) {
            // Deleted between the lookup and the update.
            const auto* q = updated.error().find<repos::QueryError>();
            if (if_missing == IfMissing::Skip && q && q->is_not_found()) co_return ok();
            co_return std::move(updated).error();
        }
    } else {
        TLOG_INFO(kAccountManagerLog, "Creating account \"{}\"", account.uuid);
        auto create = accounts.create(account.uuid, account.username, std::chrono::system_clock::now(), std::move(tokens));
        CO_TRY_VOID(co_await create.exec());
    }
    self.app->invalidate(keys::kGetAccounts);
    co_return ok();
}

rt::Task<Result<AccountWithStatus>> get_account(AccountRef self, std::string uuid) {
    auto lookup = self.app->db_client->account().find_unique(db::account::uuid.equals(uuid));
    CO_TRY(auto row, co_await lookup.exec());
    if (!row) co_return ValidateAccountError(uuid);
    CO_TRY(auto full, FullAccount::try_from(*row));
    co_return AccountWithStatus::from(std::move(full));
}

rt::Task<Result<void>> refresh_account_status(AccountRef self, std::string uuid, bool hold_cooldown) {
    const auto span = log::Span(kAccountManagerLog, "refresh_account_status", {{"uuid", uuid}});
    {
        auto g = span.enter();
        TLOG_DEBUG(kAccountManagerLog, "Checking account status");
    }
    std::optional<StatusCooldown::Guard> cooldown;
    if (hold_cooldown) cooldown.emplace(co_await self->status_check_cooldown.lock());
    CO_TRY(auto account, co_await get_account(self, uuid));
    if (account.status.kind != AccountStatusKind::Ok || !account.status.access_token) {
        auto g = span.enter();
        TLOG_EVENT_DEBUG(kAccountManagerLog, {log::msg("Account is not ok, ignoring"), {"account.status", account.status.debug()}});
        co_return ok();
    }
    auto profile = co_await clients::get_profile(self.app->web_client(), self->endpoints, *account.status.access_token);
    if (cooldown) {
        **cooldown = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        cooldown.reset();
    }
    if (!profile.ok()) co_return std::move(profile).error();
    auto accounts = self.app->db_client->account();
    if (auto* missing = std::get_if<clients::GetProfileError>(&profile.value())) {
        if (missing->kind() == clients::GetProfileError::Kind::GameProfileMissing) {
            {
                auto g = span.enter();
                TLOG_INFO(kAccountManagerLog, "Game profile is missing");
            }
            co_return Error(*missing);
        }
        {
            auto g = span.enter();
            TLOG_INFO(kAccountManagerLog, "Auth token was invalid");
        }
        auto update = accounts.update(db::account::uuid.equals(uuid),
                                      {db::account::token_expires.set(std::chrono::system_clock::now())});
        CO_TRY_VOID(co_await update.exec());
        self.app->invalidate(keys::kGetAccounts);
        co_return ok();
    }
    const auto& p = std::get<clients::McProfile>(profile.value());
    std::optional<std::string> new_skin = p.skin ? std::optional(p.skin->id) : std::nullopt;
    const bool skin_changed = account.account.skin_id != new_skin;
    auto update = accounts.update(db::account::uuid.equals(uuid),
                                  {db::account::username.set(p.name), db::account::skin_id.set(new_skin)});
    CO_TRY_VOID(co_await update.exec());
    if (skin_changed) self.app->invalidate(keys::kGetHead, Json(uuid));
    {
        auto g = span.enter();
        TLOG_DEBUG(kAccountManagerLog, "Account is valid");
    }
    co_return ok();
}

rt::Task<Result<clients::UsernameAvailability>> check_username_available(AccountRef self, Token access_token,
                                                                    std::string username) {
    co_return co_await clients::check_username_available(self.app->web_client(), self->endpoints, access_token, username);
}

rt::Task<Result<void>> create_profile(AccountRef self, Token access_token, std::string username) {
    auto creating = clients::create_profile(self.app->web_client(), self->endpoints, access_token, std::move(username));
    CO_TRY_VOID(co_await std::move(creating));
    co_return ok();
}

void install_manager(const AppHandle& app) {
    app->install(std::make_shared<AccountManager>(*app->web_clients, app->web_client(), app->vxl_base_api));
}

}  // namespace tarnel::account

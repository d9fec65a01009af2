#pragma once
// The game accounts: stored accounts, the active one, the sign-in slot, running
// refreshes and the status checks against the Minecraft services.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/account/AccountTypes.hpp"
#include "tarnel_app/managers/account/enroll/EnrollmentTask.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::account {

// A sign-in callback forwarded through the custom URL scheme.
struct ProtocolOAuthCallback {
    std::string code;  // never empty
    std::optional<std::string> state;
    std::optional<std::string> error;  // always empty: a callback with an error is refused
    std::optional<std::string> error_description;
};

struct ProtocolHandler {
    rt::RwLocked<std::optional<ProtocolOAuthCallback>> callback;

    // Parses "vexlar://oauth/callback?code=...&state=..." (also "vexlar:oauth/callback"
    // and "vexlar:/oauth/callback"); a callback carrying `error` or no code fails.
    static Result<ProtocolOAuthCallback> handle_callback(std::string_view url);
};

// Held back exchanges of an account-service token after failures.
struct VxlBackoff {
    std::chrono::steady_clock::time_point retry_after{};
    std::chrono::seconds backoff{0};
};

// Until when status checks wait; the lock is held through a check that sets it.
using StatusCooldown = rt::AsyncLocked<std::optional<std::chrono::steady_clock::time_point>>;

class AccountManager {
public:
    // `client`: the shared web client, through which the account service at
    // `account_service_base` is asked; the sign-in services have clients of
    // their own from `web`, at its addresses.
    AccountManager(const app::WebClients& web, net::HttpClient client, std::string account_service_base);
    AccountManager(const AccountManager&) = delete;
    AccountManager& operator=(const AccountManager&) = delete;

    // Outside addresses and time limits; tests point them at loopback fakes.
    clients::SignInEndpoints endpoints;
    std::vector<std::uint16_t> callback_ports = {52847, 53829, 54911, 51743, 50127};
    std::chrono::steady_clock::duration browser_wait_limit = std::chrono::seconds(300);
    std::chrono::milliseconds sign_in_retry_base{1000};

    clients::VXLAccountTask account_service;
    std::shared_ptr<ProtocolHandler> protocol_handler = std::make_shared<ProtocolHandler>();

    rt::RwLocked<std::map<std::string, EnrollmentTask>> refresh_tasks;
    rt::RwLocked<std::optional<EnrollmentTask>> enrollment_slot;
    StatusCooldown status_check_cooldown;
    rt::AsyncLocked<std::map<std::string, VxlBackoff>> vxl_token_backoff;

    // The client of a sign-in or a refresh: a client of its own with a retry
    // layer, which tells `on_unreached` of each attempt that got no answer
    // from the services (no connection, or a stall past its bound).
    net::HttpClient sign_in_client(std::function<void()> on_unreached = {}) const;
    // A client of its own without retries (the device code's polling).
    net::HttpClient own_client() const { return own_.build(); }

private:
    net::HttpClientBuilder own_;
};

using AccountRef = ManagerRef<AccountManager>;

rt::Task<Result<std::optional<std::string>>> get_active_uuid(AccountRef self);
rt::Task<Result<void>> set_active_uuid(AccountRef self, std::optional<std::string> uuid);
rt::Task<Result<std::vector<repos::db::account::Data>>> get_account_entries(AccountRef self);
// Every row as an account with status; a row that does not load is left out (and logged).
rt::Task<Result<std::vector<AccountWithStatus>>> get_accounts_with_status(AccountRef self);
// What storing an account does when its row is not there (any more).
enum class IfMissing {
    Create,  // a new sign-in: the row is created
    Skip,    // a refreshed account deleted meanwhile: it stays deleted
};
// Updates the account's row (or creates it), then invalidates the account list.
rt::Task<Result<void>> add_account(AccountRef self, FullAccount account, IfMissing if_missing = IfMissing::Create);
rt::Task<Result<AccountWithStatus>> get_account(AccountRef self, std::string uuid);
rt::Task<Result<void>> refresh_account_status(AccountRef self, std::string uuid, bool hold_cooldown);

rt::Task<Result<RefreshJoin>> refresh_account(AccountRef self, std::string uuid);
// refresh_account, the refresh going on in the background (its join is not awaited).
rt::Task<Result<void>> start_account_refresh(AccountRef self, std::string uuid);
// Checks that the account exists before anything changes; a refresh of it that is
// still running is cancelled and cannot store it again.
rt::Task<Result<void>> delete_account(AccountRef self, std::string uuid);

rt::Task<void> begin_enrollment(AccountRef self);
rt::Task<void> begin_enrollment_browser(AccountRef self, bool open_browser);
rt::Task<std::optional<EnrollmentStatus>> get_enrollment_status(AccountRef self);
rt::Task<Result<void>> cancel_enrollment(AccountRef self);
// Stores a completed sign-in and makes it active; the enrollment stays in the slot
// until that has succeeded, so a failed store can be finalized again.
rt::Task<Result<void>> finalize_enrollment(AccountRef self);
rt::Task<Result<void>> resume_enrollment(AccountRef self);
rt::Task<Result<void>> handle_protocol_callback(AccountRef self, std::string url);

// Minecraft services name check and profile creation with a caller's token.
rt::Task<Result<clients::UsernameAvailability>> check_username_available(AccountRef self, Token access_token,
                                                                    std::string username);
// The new profile is read back with the account, not answered here.
rt::Task<Result<void>> create_profile(AccountRef self, Token access_token, std::string username);

}  // namespace tarnel::account

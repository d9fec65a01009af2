#pragma once
// The observable progress of one sign-in, and the failures a user can act on.

#include <string>
#include <variant>
#include <vector>

#include "tarnel_app/managers/account/clients/McAuth.hpp"

namespace tarnel::account {

class EnrollmentError {
public:
    enum class Kind { DeviceCodeExpired, XboxError, EntitlementMissing, GameProfileMissing };

    static EnrollmentError device_code_expired() { return EnrollmentError(Kind::DeviceCodeExpired, {}); }
    static EnrollmentError xbox(clients::XboxError e) { return EnrollmentError(Kind::XboxError, std::move(e)); }
    // The Microsoft account does not own the game.
    static EnrollmentError entitlement_missing() { return EnrollmentError(Kind::EntitlementMissing, {}); }
    static EnrollmentError game_profile_missing() { return EnrollmentError(Kind::GameProfileMissing, {}); }

    Kind kind() const { return kind_; }
    const clients::XboxError& xbox_error() const { return xbox_; }
    std::string description() const;
    std::vector<std::string> recovery_steps() const;
    // The front-end `errorType`.
    std::string error_type() const;

private:
    EnrollmentError(Kind kind, clients::XboxError xbox) : kind_(kind), xbox_(std::move(xbox)) {}
    Kind kind_;
    clients::XboxError xbox_;
};

namespace status {
struct RefreshingMsAuth {};
struct RequestingCode {};
struct PollingCode {
    std::string user_code;
    std::string verification_uri;
    clients::TimePoint expires_at;
};
struct WaitingForBrowser {
    std::string auth_url;
    std::string redirect_uri;
    clients::TimePoint expires_at;
};
struct McLogin {};
struct XboxAuth {};
struct McEntitlements {};
struct McProfile {};
struct NeedsProfileCreation {
    clients::Token access_token;
    clients::MsAuth ms;
    clients::McAuth mc;
};
struct Complete {
    clients::FullAccount account;
};
struct Failed {
    std::variant<EnrollmentError, Error> error;
};
}  // namespace status

using EnrollmentStatus =
    std::variant<status::RefreshingMsAuth, status::RequestingCode, status::PollingCode, status::WaitingForBrowser,
                 status::McLogin, status::XboxAuth, status::McEntitlements, status::McProfile,
                 status::NeedsProfileCreation,
                 status::Complete, status::Failed>;

// The tag the UI knows the state by ("pollingCode", "failed", ...).
std::string status_name(const EnrollmentStatus& s);
// A log-safe description: the tag and the non-secret data.
std::string status_debug(const EnrollmentStatus& s);

}  // namespace tarnel::account

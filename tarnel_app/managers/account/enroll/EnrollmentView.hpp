#pragma once
// A sign-in's progress as the UI reads it: the stage, the code or address to
// show, the Minecraft services token the profile creation needs, the account
// made, or a failure explained to the user (title, steps, a help address).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/account/AccountEntry.hpp"
#include "tarnel_app/managers/account/enroll/EnrollmentStatus.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Secret.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::account {

class AccountManager;

// The code shown during the device-code sign-in (not the device code itself).
struct DeviceCode {
    std::string user_code;
    std::string verification_uri;
    std::chrono::system_clock::time_point expires_at;
};
TARNEL_DESCRIBE_STRUCT(DeviceCode, (), (user_code, verification_uri, expires_at))
TARNEL_SERDE_CONFIG(DeviceCode, c) { c.rename_all(serde::Case::Camel); }

struct BrowserSignIn {
    std::string auth_url;
    std::string redirect_uri;
    std::chrono::system_clock::time_point expires_at;
};
BOOST_DESCRIBE_STRUCT(BrowserSignIn, (), (auth_url, redirect_uri, expires_at))

// Redacted in debug forms.
struct ProfileCreation {
    Secret<std::string> access_token;
};
BOOST_DESCRIBE_STRUCT(ProfileCreation, (), (access_token))

enum class EnrollmentErrorType { DeviceCodeExpired, XboxAccount, NoGameOwnership, NoGameProfile };
TARNEL_DESCRIBE_ENUM(EnrollmentErrorType, DeviceCodeExpired, XboxAccount, NoGameOwnership, NoGameProfile)
TARNEL_SERDE_CONFIG(EnrollmentErrorType, c) { c.rename_all(serde::Case::Camel); }

struct EnrollmentFailure {
    EnrollmentErrorType error_type = EnrollmentErrorType::DeviceCodeExpired;
    std::string title;
    std::string description;
    std::vector<std::string> recovery_steps;
    std::string support_link;
    std::optional<clients::XboxError> xbox_error;  // only for Xbox failures; never null

    static EnrollmentFailure from(const EnrollmentError& failure);
};
TARNEL_DESCRIBE_STRUCT(EnrollmentFailure, (), (error_type, title, description, recovery_steps, support_link, xbox_error))
TARNEL_SERDE_CONFIG(EnrollmentFailure, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&EnrollmentFailure::xbox_error).skip_if_none();
}

enum class EnrollmentViewKind {
    RefreshingMSAuth,
    RequestingCode,
    PollingCode,
    WaitingForBrowser,
    McLogin,
    XboxAuth,
    MCEntitlements,
    McProfile,
    NeedsProfileCreation,
    Complete,
    Failed,
};
TARNEL_DESCRIBE_ENUM(EnrollmentViewKind, RefreshingMSAuth, RequestingCode, PollingCode, WaitingForBrowser, McLogin,
                     XboxAuth, MCEntitlements, McProfile, NeedsProfileCreation, Complete, Failed)
// "refreshingMSAuth", ..., "mCEntitlements", ...
TARNEL_SERDE_CONFIG(EnrollmentViewKind, c) { c.rename_all(serde::Case::Camel); }

// Externally tagged: a bare tag for the stages without data, {"tag": payload} otherwise.
struct EnrollmentView
    : serde::Sum<EnrollmentViewKind, serde::Unit, serde::Unit, DeviceCode, BrowserSignIn, serde::Unit, serde::Unit,
                 serde::Unit, serde::Unit, ProfileCreation, AccountEntry, EnrollmentFailure> {
    using Sum::Sum;

    // The stage at the same position. A failure other than a known one has no
    // form of its own: it is the error.
    static Result<EnrollmentView> from(const EnrollmentStatus& status);
};

// The current sign-in's view; none without a sign-in.
rt::Task<Result<std::optional<EnrollmentView>>> get_enrollment_view(ManagerRef<AccountManager> self);

}  // namespace tarnel::account

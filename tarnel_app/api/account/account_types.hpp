#pragma once
// Wire types of the account procedures: the account list entry and the status of
// a Microsoft sign-in (enrollment) with the failures a user can act on.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/account/AccountTypes.hpp"
#include "tarnel_app/managers/account/enroll/EnrollmentStatus.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Secret.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api::account {

// "ok", "expired", "refreshing", "invalid".
enum class AccountStatus { Ok, Expired, Refreshing, Invalid };
TARNEL_DESCRIBE_ENUM(AccountStatus, Ok, Expired, Refreshing, Invalid)
TARNEL_SERDE_CONFIG(AccountStatus, c) { c.rename_all(serde::Case::Lower); }

struct MicrosoftAccount {
    std::optional<std::string> email;  // written as null when unknown
};
TARNEL_DESCRIBE_STRUCT(MicrosoftAccount, (), (email))

enum class AccountTypeKind { Microsoft, Offline };
TARNEL_DESCRIBE_ENUM(AccountTypeKind, Microsoft, Offline)
TARNEL_SERDE_CONFIG(AccountTypeKind, c) { c.rename_all(serde::Case::Lower); }
// {"type": "microsoft", "value": {"email": ...}} or {"type": "offline"}.
struct AccountType : serde::Sum<AccountTypeKind, MicrosoftAccount, serde::Unit> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(AccountType, c) { c.adjacent("type", "value"); }

struct AccountEntry {
    std::string username;
    std::string uuid;
    std::chrono::system_clock::time_point last_used;
    AccountType type;
    AccountStatus status = AccountStatus::Ok;

    // Tokens and the skin id are not passed on.
    static AccountEntry from(const tarnel::account::AccountWithStatus& account);
};
TARNEL_DESCRIBE_STRUCT(AccountEntry, (), (username, uuid, last_used, type, status))
TARNEL_SERDE_CONFIG(AccountEntry, c) { c.rename_all(serde::Case::Camel); }

// The device code shown during the device-code sign-in (not the code itself).
struct DeviceCode {
    std::string user_code;
    std::string verification_uri;
    std::chrono::system_clock::time_point expires_at;
};
TARNEL_DESCRIBE_STRUCT(DeviceCode, (), (user_code, verification_uri, expires_at))
TARNEL_SERDE_CONFIG(DeviceCode, c) { c.rename_all(serde::Case::Camel); }

struct WaitingForBrowser {
    std::string auth_url;
    std::string redirect_uri;
    std::chrono::system_clock::time_point expires_at;
};
BOOST_DESCRIBE_STRUCT(WaitingForBrowser, (), (auth_url, redirect_uri, expires_at))

// The Minecraft services token the profile procedures need; redacted in debug forms.
struct NeedsProfileCreation {
    Secret<std::string> access_token;
};
BOOST_DESCRIBE_STRUCT(NeedsProfileCreation, (), (access_token))

enum class EnrollmentErrorType { DeviceCodeExpired, XboxAccount, NoGameOwnership, NoGameProfile };
TARNEL_DESCRIBE_ENUM(EnrollmentErrorType, DeviceCodeExpired, XboxAccount, NoGameOwnership, NoGameProfile)
TARNEL_SERDE_CONFIG(EnrollmentErrorType, c) { c.rename_all(serde::Case::Camel); }

// A failed sign-in explained to the user.
struct EnrollmentError {
    EnrollmentErrorType error_type = EnrollmentErrorType::DeviceCodeExpired;
    std::string title;
    std::string description;
    std::vector<std::string> recovery_steps;
    std::string support_link;
    std::optional<tarnel::account::api::XboxError> xbox_error;  // only for Xbox failures; never null

    static EnrollmentError from(const tarnel::account::EnrollmentError& failure);
};
TARNEL_DESCRIBE_STRUCT(EnrollmentError, (), (error_type, title, description, recovery_steps, support_link, xbox_error))
TARNEL_SERDE_CONFIG(EnrollmentError, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&EnrollmentError::xbox_error).skip_if_none();
}

enum class EnrollmentStatusKind {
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
TARNEL_DESCRIBE_ENUM(EnrollmentStatusKind, RefreshingMSAuth, RequestingCode, PollingCode, WaitingForBrowser, McLogin,
                     XboxAuth, MCEntitlements, McProfile, NeedsProfileCreation, Complete, Failed)
// "refreshingMSAuth", ..., "mCEntitlements", ...
TARNEL_SERDE_CONFIG(EnrollmentStatusKind, c) { c.rename_all(serde::Case::Camel); }

// Externally tagged: a bare tag for the stages without data, {"tag": payload} otherwise.
struct EnrollmentStatus
    : serde::Sum<EnrollmentStatusKind, serde::Unit, serde::Unit, DeviceCode, WaitingForBrowser, serde::Unit,
                 serde::Unit, serde::Unit, serde::Unit, NeedsProfileCreation, AccountEntry, EnrollmentError> {
    using Sum::Sum;

    // The stage of the account manager's status at the same position. A failure
    // other than a known one has no wire form: it is the error.
    static Result<EnrollmentStatus> from(const tarnel::account::EnrollmentStatus& status);
};

}  // namespace tarnel::api::account

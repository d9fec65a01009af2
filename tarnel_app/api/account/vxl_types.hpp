#pragma once
// Wire types of the product-account procedures of the account module.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_app/managers/account/vxl/VxlRecords.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api::account {

// The product account's user as the UI sees it. The time-outs keep the
// service's full 64-bit values.
struct FEVXLAccount {
    std::string email;
    std::string microsoft_oid;
    std::string display_name;
    std::string friend_code;
    std::string profile_icon_url;
    bool has_custom_avatar = false;
    std::optional<std::string> microsoft_email;
    bool is_verified = false;
    bool has_pending_verification = false;
    bool has_pending_deletion_request = false;
    std::optional<std::int64_t> verification_timeout;
    std::optional<std::int64_t> deletion_timeout;
    std::optional<std::int64_t> email_change_timeout;
    std::optional<std::int64_t> display_name_change_timeout;
    std::optional<std::string> verification_timeout_at;
    std::optional<std::string> deletion_timeout_at;
    std::optional<std::string> email_change_timeout_at;
    std::optional<std::string> display_name_change_timeout_at;
    std::optional<std::string> scheduled_deletion_effective_at;
};
TARNEL_DESCRIBE_STRUCT(FEVXLAccount, (),
                       (email, microsoft_oid, display_name, friend_code, profile_icon_url, has_custom_avatar,
                       microsoft_email, is_verified, has_pending_verification, has_pending_deletion_request,
                       verification_timeout, deletion_timeout, email_change_timeout, display_name_change_timeout,
                       verification_timeout_at, deletion_timeout_at, email_change_timeout_at,
                       display_name_change_timeout_at, scheduled_deletion_effective_at))
TARNEL_SERDE_CONFIG(FEVXLAccount, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&FEVXLAccount::is_verified).rename("isEmailVerified");
}

// {"status": "valid", "value": {...}}, {"status": "invalid"}, "skipped", "unset".
enum class FEVXLAccountStatusKind { Valid, Invalid, Skipped, Unset };
TARNEL_DESCRIBE_ENUM(FEVXLAccountStatusKind, Valid, Invalid, Skipped, Unset)
TARNEL_SERDE_CONFIG(FEVXLAccountStatusKind, c) { c.rename_all(serde::Case::Lower); }
struct FEVXLAccountStatus : serde::Sum<FEVXLAccountStatusKind, FEVXLAccount, serde::Unit, serde::Unit, serde::Unit> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FEVXLAccountStatus, c) { c.adjacent("status", "value"); }

// The outcome of a change request, one type per request: {"status": "success"}
// or {"status": "failed", "value": seconds or null}.
enum class FEChangeStatusKind { Success, Failed };
TARNEL_DESCRIBE_ENUM(FEChangeStatusKind, Success, Failed)
TARNEL_SERDE_CONFIG(FEChangeStatusKind, c) { c.rename_all(serde::Case::Lower); }
using FEChangeStatus = serde::Sum<FEChangeStatusKind, serde::Unit, std::optional<std::uint32_t>>;
struct FERequestNewVerificationTokenStatus : FEChangeStatus {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FERequestNewVerificationTokenStatus, c) { c.adjacent("status", "value"); }
struct FERequestNewEmailChangeStatus : FEChangeStatus {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FERequestNewEmailChangeStatus, c) { c.adjacent("status", "value"); }
struct FEChangeDisplayNameStatus : FEChangeStatus {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FEChangeDisplayNameStatus, c) { c.adjacent("status", "value"); }

struct FERequestDeletionFailed {
    std::optional<std::uint32_t> cooldown;
    std::optional<std::string> message;
};
TARNEL_DESCRIBE_STRUCT(FERequestDeletionFailed, (), (cooldown, message))

// "success" or {"failed": {"cooldown": ..., "message": ...}}.
enum class FERequestDeletionStatusKind { Success, Failed };
TARNEL_DESCRIBE_ENUM(FERequestDeletionStatusKind, Success, Failed)
TARNEL_SERDE_CONFIG(FERequestDeletionStatusKind, c) { c.rename_all(serde::Case::Camel); }
struct FERequestDeletionStatus : serde::Sum<FERequestDeletionStatusKind, serde::Unit, FERequestDeletionFailed> {
    using Sum::Sum;
};

// "success", "noScheduledDeletion" or {"failed": message or null}.
enum class FECancelDeletionStatusKind { Success, NoScheduledDeletion, Failed };
TARNEL_DESCRIBE_ENUM(FECancelDeletionStatusKind, Success, NoScheduledDeletion, Failed)
TARNEL_SERDE_CONFIG(FECancelDeletionStatusKind, c) { c.rename_all(serde::Case::Camel); }
struct FECancelDeletionStatus
    : serde::Sum<FECancelDeletionStatusKind, serde::Unit, serde::Unit, std::optional<std::string>> {
    using Sum::Sum;
};

struct FEDisplayNameHistoryEntry {
    std::string display_name;
    std::chrono::system_clock::time_point changed_at;
};
TARNEL_DESCRIBE_STRUCT(FEDisplayNameHistoryEntry, (), (display_name, changed_at))
TARNEL_SERDE_CONFIG(FEDisplayNameHistoryEntry, c) { c.rename_all(serde::Case::Camel); }

}  // namespace tarnel::api::account

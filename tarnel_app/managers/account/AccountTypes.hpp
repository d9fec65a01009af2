#pragma once
// A stored game account in memory, its status, and the typed errors of the
// account manager.

#include <optional>
#include <string>

#include "tarnel_app/managers/account/clients/McAuth.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_repos/db/Forward.hpp"

namespace tarnel::account {

using clients::TimePoint;
using clients::Token;

struct MicrosoftTokens {
    Token access_token;
    std::optional<Token> refresh_token;
    std::optional<Token> id_token;
    std::optional<Token> vxl_token;
    std::optional<std::string> email;
    TimePoint token_expires;
    std::optional<std::string> skin_id;
};

struct FullAccount {
    std::string username;
    std::string uuid;
    std::optional<MicrosoftTokens> microsoft;  // absent: an offline account
    TimePoint last_used;

    bool is_offline() const { return !microsoft.has_value(); }
    // From a stored row; a Microsoft row without expiry fails (FullAccountLoadError).
    static Result<FullAccount> try_from(const repos::db::account::Data& row);
    // From a finished sign-in; `last_used` is now.
    static FullAccount from_api(const clients::FullAccount& account);
    // Variant and fields with every token redacted.
    std::string debug() const;
};

// The e-mail claim of an (unverified) id token; none on any failure.
std::optional<std::string> extract_email(const std::optional<std::string>& id_token);

// Its wire form has the same enumerators.
enum class AccountStatusKind { Ok, Expired, Refreshing, Invalid };
// "ok", "expired", "refreshing", "invalid".
TARNEL_DESCRIBE_ENUM(AccountStatusKind, Ok, Expired, Refreshing, Invalid)
TARNEL_SERDE_CONFIG(AccountStatusKind, c) { c.rename_all(serde::Case::Lower); }

struct AccountStatus {
    AccountStatusKind kind = AccountStatusKind::Ok;
    std::optional<Token> access_token;  // only with Ok, for a Microsoft account
    std::string debug() const;          // "Ok { access_token: None }", "Expired", ...
};

struct Account {
    std::string username;
    std::string uuid;
    std::optional<std::string> skin_id;
    bool microsoft = false;
    std::optional<std::string> email;
    TimePoint last_used;
};

struct AccountWithStatus {
    Account account;
    AccountStatus status;
    static AccountWithStatus from(FullAccount account);
};

// Errors that carry a uuid: display text followed by the uuid.
class UuidError : public ErrorValue {
public:
    UuidError(std::string prefix, std::string uuid) : prefix_(std::move(prefix)), uuid_(std::move(uuid)) {}
    const std::string& uuid() const { return uuid_; }
    std::string display() const override { return prefix_ + uuid_; }

private:
    std::string prefix_;
    std::string uuid_;
};

class FullAccountLoadError final : public UuidError {
public:
    explicit FullAccountLoadError(std::string uuid) : UuidError("", std::move(uuid)) {}
    std::string display() const override {
        return "attempted to parse microsoft account DB entry(uuid " + uuid() +
               "), but was missing refresh token expiration timestamp";
    }
    std::string_view type_name() const override { return "FullAccountLoadError"; }
};

class SetActiveUuidError final : public UuidError {
public:
    explicit SetActiveUuidError(std::string uuid)
        : UuidError("attempted to set the active account to one that does not exist in the account list: ",
                    std::move(uuid)) {}
    std::string_view type_name() const override { return "SetActiveUuidError"; }
};

class ValidateAccountError final : public UuidError {
public:
    explicit ValidateAccountError(std::string uuid)
        : UuidError("attempted to validate an account that was not present in the account list: ", std::move(uuid)) {}
    std::string_view type_name() const override { return "ValidateAccountError"; }
};

class DeleteAccountError final : public UuidError {
public:
    explicit DeleteAccountError(std::string uuid)
        : UuidError("attempted to delete account that is not in the account list: ", std::move(uuid)) {}
    std::string_view type_name() const override { return "DeleteAccountError"; }
};

class GetSkinError final : public UuidError {
public:
    explicit GetSkinError(std::string uuid)
        : UuidError("attempted to get the skin for an account that does not exist in the account list: ",
                    std::move(uuid)) {}
    std::string_view type_name() const override { return "GetSkinError"; }
};

class RefreshAccountError final : public ErrorValue {
public:
    enum class Kind { AlreadyRefreshing, NoAccount, NoRefreshToken, DbLoad, Query };
    explicit RefreshAccountError(Kind kind, std::string inner = {}) : kind_(kind), inner_(std::move(inner)) {}
    Kind kind() const { return kind_; }
    std::string display() const override;
    std::string_view type_name() const override { return "RefreshAccountError"; }

private:
    Kind kind_;
    std::string inner_;
};

// "no active enrollment", "enrollment is not complete", ...
class EnrollmentSlotError final : public ErrorValue {
public:
    enum class Kind { NotActive, NotComplete, NotInProfileCreationState };
    EnrollmentSlotError(std::string_view type, Kind kind) : type_(type), kind_(kind) {}
    Kind kind() const { return kind_; }
    std::string display() const override;
    std::string_view type_name() const override { return type_; }

private:
    std::string_view type_;  // CancelEnrollmentStatusError, FinalizeEnrollmentError, ResumeEnrollmentError
    Kind kind_;
};

}  // namespace tarnel::account

#pragma once
// A game account as the UI lists it: its names, last use, kind and status;
// tokens and the skin id are not passed on.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/account/AccountTypes.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::account {

class AccountManager;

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
    AccountStatusKind status = AccountStatusKind::Ok;

    static AccountEntry from(const AccountWithStatus& account);
};
TARNEL_DESCRIBE_STRUCT(AccountEntry, (), (username, uuid, last_used, type, status))
TARNEL_SERDE_CONFIG(AccountEntry, c) { c.rename_all(serde::Case::Camel); }

// `get_accounts_with_status` as the UI lists it.
rt::Task<Result<std::vector<AccountEntry>>> list_accounts(ManagerRef<AccountManager> self);

}  // namespace tarnel::account

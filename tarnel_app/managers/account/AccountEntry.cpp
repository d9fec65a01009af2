#include "tarnel_app/managers/account/AccountEntry.hpp"

#include "tarnel_app/managers/account/AccountManager.hpp"

namespace tarnel::account {

AccountEntry AccountEntry::from(const AccountWithStatus& account) {
    const auto& a = account.account;
    AccountEntry out{a.username, a.uuid, a.last_used, AccountType{serde::kind<AccountTypeKind::Offline>},
                     account.status.kind};
    if (a.microsoft) out.type = AccountType{serde::kind<AccountTypeKind::Microsoft>, MicrosoftAccount{a.email}};
    return out;
}

rt::Task<Result<std::vector<AccountEntry>>> list_accounts(AccountRef self) {
    CO_TRY(auto accounts, co_await get_accounts_with_status(std::move(self)));
    std::vector<AccountEntry> out;
    out.reserve(accounts.size());
    for (const auto& a : accounts) out.push_back(AccountEntry::from(a));
    co_return out;
}

}  // namespace tarnel::account

#pragma once
// Procedure keys the account manager invalidates.

#include "tarnel_app/domain/InvalidationEvent.hpp"

namespace tarnel::account::keys {

inline constexpr QueryKey kGetAccounts{"getAccounts", "account.getAccounts"};
inline constexpr QueryKey kGetActiveUuid{"getActiveUuid", "account.getActiveUuid"};
inline constexpr QueryKey kGetHead{"getHead", "account.getHead"};
inline constexpr QueryKey kEnrollStatus{"getStatus", "account.enroll.getStatus"};
inline constexpr QueryKey kGetVxlAccount{"getVxlAccount", "account.getVxlAccount"};
inline constexpr QueryKey kPeekVxlAccount{"peekVxlAccount", "account.peekVxlAccount"};
// Of the settings module: the product account's link is a settings field.
inline constexpr QueryKey kGetSettings{"getSettings", "settings.getSettings"};

}  // namespace tarnel::account::keys

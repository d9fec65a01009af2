#pragma once
// Start-up and sign-in stages printed to the parent process as "_STATUS_:" lines.

#include <string>

#include <boost/describe/enum.hpp>

#include "tarnel_core/serde/Config.hpp"

namespace tarnel {

enum class CoreModuleStatus {
    VerifyingTermsAndPrivacy,
    LoadAndMigrate,
    LaunchBackgroundTasks,
    RefreshMSAuth,
    RequestingCode,
    PollingCode,
    McLogin,
    XboxAuth,
    MCEntitlements,
    McProfile,
    ExchangingVxlToken,
    AccountRefreshComplete,
};
TARNEL_DESCRIBE_ENUM(CoreModuleStatus, VerifyingTermsAndPrivacy, LoadAndMigrate, LaunchBackgroundTasks, RefreshMSAuth,
                     RequestingCode, PollingCode, McLogin, XboxAuth, MCEntitlements, McProfile, ExchangingVxlToken,
                     AccountRefreshComplete)

// The variant's text (its JSON string without the quotes).
std::string to_string(CoreModuleStatus status);

// Prints "_STATUS_:<variant>".
void update_core_module_status(CoreModuleStatus status);

}  // namespace tarnel

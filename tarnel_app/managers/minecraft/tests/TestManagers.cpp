#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/app/InstallOrder.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/tests/ServiceBranding.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// Version documents hold the placeholder of the service's branding.
const auto* const kBranding = register_service_branding();

// The version metadata and game files, with the managers they read.
void install_test_managers(const AppHandle& app) {
    install_in_order(app, {
        {ManagerSlot::Settings, [](const AppHandle& a) { settings::install_manager(a); }},
        {ManagerSlot::Java, java::install_manager},
        {ManagerSlot::Minecraft, minecraft::install_manager},
        {ManagerSlot::Account, account::install_manager},
        {ManagerSlot::VisualTasks, vtask::install_manager},
    });
}

}  // namespace tarnel::testing

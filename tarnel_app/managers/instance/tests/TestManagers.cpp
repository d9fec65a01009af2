/*
 * Fills an app handle with the managers the tests need and hooks the launch library's preparation
 * into the instance manager. The branding is registered by the initializer of a namespace-scope
 * constant, so it is in place before the install function can run, and no test has to ask for it.
 */
#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/app/InstallOrder.hpp"
#include "tarnel_app/managers/instance/InstallManager.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/Preparation.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/launch/InstallManager.hpp"
#include "tarnel_app/managers/metadata/InstallManager.hpp"
#include "tarnel_app/managers/metrics/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/tests/ServiceBranding.hpp"
#include "tarnel_app/managers/modplatforms/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/system_info/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// Version documents hold the placeholder of the service's branding.
const auto* const kBranding = register_service_branding();

// The instances with their launches, modpacks and installs, and the managers
// they use; a change of version or pack starts the launch library's preparation.
void install_test_managers(const AppHandle& app) {
    // The table pairs a slot with a callable that takes the app handle. Settings goes through a
    // lambda that passes the handle on and drops whatever its installer returns, while most others
    // hand over their installer itself.
    install_in_order(app, {
        {ManagerSlot::Settings, [](const AppHandle& a) { settings::install_manager(a); }},
        {ManagerSlot::Java, java::install_manager},
        {ManagerSlot::Minecraft, minecraft::install_manager},
        {ManagerSlot::Account, account::install_manager},
        {ManagerSlot::Instance, instance::install_manager},
        {ManagerSlot::Launch, launch::install_manager},
        {ManagerSlot::Metadata, metadata::install_manager},
        {ManagerSlot::SystemInfo, system_info::install_manager},
        {ManagerSlot::Metrics, metrics::install_manager},
        {ManagerSlot::Modplatforms, or_throw<modplatforms::install_manager>},
        {ManagerSlot::VisualTasks, vtask::install_manager},
    });
    // This has to stay after the table: it fetches the instance manager from the app, which needs
    // the Instance slot to be filled already.
    instance::set_preparation(app->instance_manager(app), launch::prepare_only());
}

}  // namespace tarnel::testing

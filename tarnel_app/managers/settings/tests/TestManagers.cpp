#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/app/InstallOrder.hpp"
#include "tarnel_app/managers/instance/InstallManager.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/settings/JavaProfileSync.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The settings, with the managers their cleanup looks at (running games and
// visual tasks) and the Java manager that syncs the system profiles; the two
// seams those give the settings.
void install_test_managers(const AppHandle& app) {
    install_in_order(app, {
        {ManagerSlot::Settings, [](const AppHandle& a) { settings::install_manager(a); }},
        {ManagerSlot::Java, java::install_manager},
        {ManagerSlot::Instance, instance::install_manager},
        {ManagerSlot::VisualTasks, vtask::install_manager},
    });
    app->settings_manager(app)->runtime_work.add_probe(instance::running_games_probe());
    app->settings_manager(app)->set_java_profile_sync(java::system_profile_sync());
}

}  // namespace tarnel::testing

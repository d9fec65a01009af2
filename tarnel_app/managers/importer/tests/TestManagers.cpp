/*
 * Puts the managers that the import tests need onto one app, in a fixed order, and links the
 * launch preparation to the instance manager. It returns nothing, so a failed platform install
 * surfaces as an exception that stops the test's setup.
 */
#include "tarnel_app/tests/support/TestApp.hpp"

#include <stdexcept>

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/instance/InstallManager.hpp"
#include "tarnel_app/managers/importer/InstallManager.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/metadata/InstallManager.hpp"
#include "tarnel_app/managers/metrics/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_app/managers/modplatforms/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/system_info/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The imports, which end with a preparation, and the managers they use.
void install_test_managers(const AppHandle& app) {
    settings::install_manager(app);
    java::install_manager(app);
    minecraft::install_manager(app);
    account::install_manager(app);
    instance::install_manager(app);
    importer::install_manager(app);
    launch::install_manager(app);
    // Looks up the instance manager on the app, so it has to come after
    // `instance::install_manager`. Without this step the instance manager would not be given the
    // launch code's preparation here.
    app->instance_manager(app)->set_preparation(launch::preparation());
    metadata::install_manager(app);
    system_info::install_manager(app);
    metrics::install_manager(app);
    // This install hands back a result that is checked; the error's whole chain goes into the
    // exception so the cause shows in the test output.
    if (auto platforms = modplatforms::install_manager(app); !platforms.ok())
        throw std::runtime_error(platforms.error().display_chain());
    vtask::install_manager(app);
}

}  // namespace tarnel::testing

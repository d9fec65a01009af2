#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/instance/InstallManager.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The settings, with the managers their cleanup looks at (running games and
// visual tasks) and the Java manager that syncs the system profiles.
void install_test_managers(const AppHandle& app) {
    settings::install_manager(app);
    java::install_manager(app);
    instance::install_manager(app);
    vtask::install_manager(app);
}

}  // namespace tarnel::testing

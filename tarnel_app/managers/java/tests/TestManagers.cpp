#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The Java manager, with the settings it reads and the tasks of its installs.
void install_test_managers(const AppHandle& app) {
    settings::install_manager(app);
    java::install_manager(app);
    vtask::install_manager(app);
}

}  // namespace tarnel::testing

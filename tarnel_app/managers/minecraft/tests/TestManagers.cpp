#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The version metadata and game files, with the managers they read.
void install_test_managers(const AppHandle& app) {
    settings::install_manager(app);
    java::install_manager(app);
    minecraft::install_manager(app);
    account::install_manager(app);
    vtask::install_manager(app);
}

}  // namespace tarnel::testing

#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The accounts, with the settings they write.
void install_test_managers(const AppHandle& app) {
    settings::install_manager(app);
    account::install_manager(app);
    vtask::install_manager(app);
}

}  // namespace tarnel::testing

/*
 * Fills the shared state of a test app by running nine install functions on one handle, in a fixed
 * sequence.
 */
#include "tarnel_app/tests/support/TestApp.hpp"

#include <stdexcept>

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/instance/InstallManager.hpp"
#include "tarnel_app/managers/exports/InstallManager.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/metadata/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_app/managers/modplatforms/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The exports and shares, with the managers they use.
void install_test_managers(const AppHandle& app) {
    settings::install_manager(app);
    java::install_manager(app);
    minecraft::install_manager(app);
    account::install_manager(app);
    instance::install_manager(app);
    exports::install_manager(app);
    metadata::install_manager(app);
    // Of the installs here, this is the one whose result is checked. A failure is thrown with its
    // whole error chain, which ends the setup before vtask is installed.
    if (auto platforms = modplatforms::install_manager(app); !platforms.ok())
        throw std::runtime_error(platforms.error().display_chain());
    vtask::install_manager(app);
}

}  // namespace tarnel::testing

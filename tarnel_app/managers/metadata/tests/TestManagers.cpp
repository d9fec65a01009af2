/*
 * Installs the managers that the metadata tests need on a test app, one after the other.
 */
#include "tarnel_app/tests/support/TestApp.hpp"

#include <stdexcept>

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/metadata/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_app/managers/modplatforms/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The metadata cache, with the platforms it asks.
void install_test_managers(const AppHandle& app) {
    settings::install_manager(app);
    minecraft::install_manager(app);
    account::install_manager(app);
    metadata::install_manager(app);
    // This install returns a result; a failure is thrown with its whole error chain, so the set-up
    // stops instead of going on without the platforms.
    if (auto platforms = modplatforms::install_manager(app); !platforms.ok())
        throw std::runtime_error(platforms.error().display_chain());
    vtask::install_manager(app);
}

}  // namespace tarnel::testing

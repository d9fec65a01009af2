/*
 * Gives this folder's tests an app state that holds the system information manager and no other,
 * installed through the shared ordering helper.
 */
#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/app/InstallOrder.hpp"
#include "tarnel_app/managers/system_info/InstallManager.hpp"

namespace tarnel::testing {

// The system information alone.
void install_test_managers(const AppHandle& app) {
    install_in_order(app, {
        {ManagerSlot::SystemInfo, system_info::install_manager},
    });
}

}  // namespace tarnel::testing

/*
 * Gives a test app its system info and metrics managers, each paired with the slot it fills;
 * metrics records carry the processor count and memory the former reports.
 */
#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/app/InstallOrder.hpp"
#include "tarnel_app/managers/metrics/InstallManager.hpp"
#include "tarnel_app/managers/system_info/InstallManager.hpp"

namespace tarnel::testing {

// The metrics, with the computer they describe.
void install_test_managers(const AppHandle& app) {
    install_in_order(app, {
        {ManagerSlot::SystemInfo, system_info::install_manager},
        {ManagerSlot::Metrics, metrics::install_manager},
    });
}

}  // namespace tarnel::testing

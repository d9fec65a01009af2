#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/app/InstallOrder.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::testing {

// The accounts, with the settings they write.
void install_test_managers(const AppHandle& app) {
    install_in_order(app, {
        {ManagerSlot::Settings, [](const AppHandle& a) { settings::install_manager(a); }},
        {ManagerSlot::Account, account::install_manager},
        {ManagerSlot::VisualTasks, vtask::install_manager},
    });
}

}  // namespace tarnel::testing

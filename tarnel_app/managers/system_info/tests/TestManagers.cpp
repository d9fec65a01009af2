#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/managers/system_info/InstallManager.hpp"

namespace tarnel::testing {

// The system information alone.
void install_test_managers(const AppHandle& app) {
    system_info::install_manager(app);
}

}  // namespace tarnel::testing

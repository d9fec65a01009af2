#include "tarnel_app/tests/support/TestApp.hpp"

#include "tarnel_app/startup/AppBuilder.hpp"

namespace tarnel::testing {

// The procedures reach every manager: the state as start-up builds it.
void install_test_managers(const AppHandle& app) { app::install_managers(app, std::nullopt); }

}  // namespace tarnel::testing

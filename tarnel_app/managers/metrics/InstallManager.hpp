#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in MetricsManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::metrics {

// Builds the metrics manager on the state's database, web client and product
// address, and places it in the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::metrics

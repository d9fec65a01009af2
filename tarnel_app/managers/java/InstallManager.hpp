#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in JavaManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::java {

// Builds the Java manager (the vendor's catalogue through a client of its own,
// without the response cache), places it in the state and gives the settings
// manager, installed before it, the system profile sync.
void install_manager(const AppHandle& app);

}  // namespace tarnel::java

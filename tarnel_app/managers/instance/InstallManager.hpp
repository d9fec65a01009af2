#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in InstanceManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::instance {

// Places a new instance manager in the state, and makes the settings manager
// (installed before it) refuse a cache cleanup while a game runs: a running
// game reads the shared game files.
void install_manager(const AppHandle& app);

}  // namespace tarnel::instance

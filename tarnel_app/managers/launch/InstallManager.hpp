#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in LaunchManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::launch {

// Places a launch manager with this build's steps in the state, and gives the
// instance manager (installed before it) the preparation a change of version
// or pack starts: one without an account, which launches nothing.
void install_manager(const AppHandle& app);

}  // namespace tarnel::launch

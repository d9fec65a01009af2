#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in LaunchManager.cpp.

#include <memory>

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::instance {
class Preparation;
}

namespace tarnel::launch {

// Places a launch manager with this build's steps in the state.
void install_manager(const AppHandle& app);

// The preparation a change of version or pack starts: one without an
// account, which launches nothing. The composition root gives it to the
// instance manager.
std::shared_ptr<const instance::Preparation> prepare_only();

}  // namespace tarnel::launch

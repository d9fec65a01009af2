#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in ModplatformsManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::modplatforms {

// Builds the mod-platform manager with both clients at the state's platform
// addresses, each on an HTTP client of its own with the response cache, and
// places it in the state; fails when a base does not parse.
Result<void> install_manager(const AppHandle& app);

}  // namespace tarnel::modplatforms

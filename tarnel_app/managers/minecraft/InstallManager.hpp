#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in MinecraftManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::minecraft {

// Builds the version-metadata manager at the state's metadata and asset
// addresses, and places it in the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::minecraft

#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in MetaCacheManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::metadata {

// Places a new metadata cache manager in the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::metadata

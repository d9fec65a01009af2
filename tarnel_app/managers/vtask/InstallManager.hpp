#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in VisualTaskManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::vtask {

// Places a new visual task registry in the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::vtask

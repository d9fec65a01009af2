#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in InstanceExportManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::exports {

// Places a new export manager in the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::exports

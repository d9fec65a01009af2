#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in InstanceImportManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::importer {

// Places a new import manager in the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::importer

#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in InstanceImportManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::importer {

// Gives the state's instance manager a new import manager.
void install_manager(const AppHandle& app);

}  // namespace tarnel::importer

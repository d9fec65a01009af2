#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in ServerManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::server {

// Places a new server manager (the default restart policy and stop times) in
// the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::server

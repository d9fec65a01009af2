#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in AccountManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::account {

// Builds the account manager on the state's web clients and the account
// service's address, and places it in the state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::account

#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in SystemInfoManager.cpp.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::system_info {

// Places a new system information manager, over a snapshot taken now, in the
// state.
void install_manager(const AppHandle& app);

}  // namespace tarnel::system_info

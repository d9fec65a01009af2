#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in JavaManager.cpp.

#include <memory>

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::settings {
class JavaProfileSync;
}

namespace tarnel::java {

// Builds the Java manager (the vendor's catalogue through a client of its own,
// without the response cache) and places it in the state.
void install_manager(const AppHandle& app);

// The settings' system profile sync: this library's, which the composition
// root gives the settings manager.
std::shared_ptr<const settings::JavaProfileSync> system_profile_sync();

}  // namespace tarnel::java

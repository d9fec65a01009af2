#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in SettingsManager.cpp.

#include <optional>
#include <string>

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::settings {

// Builds the settings manager over the state's runtime folder and the
// product's web services (the state's client and address), and places it in
// the state.
void install_manager(const AppHandle& app, std::optional<std::string> latest_consent_sha = std::nullopt);

}  // namespace tarnel::settings

#pragma once
// Installs the manager while the shared state is built (start-up, tests);
// defined in InstanceManager.cpp.

#include <memory>

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::settings {
class WorkProbe;
}

namespace tarnel::instance {

// Places a new instance manager in the state.
void install_manager(const AppHandle& app);

// The running games, as the cache cleanup asks about them (a running game
// reads the shared game files): the probe the composition root adds to the
// settings manager's runtime work.
std::shared_ptr<const settings::WorkProbe> running_games_probe();

}  // namespace tarnel::instance

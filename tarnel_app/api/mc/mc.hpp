#pragma once
// The game-version procedures: the game versions of the manifest and the loader
// versions per game version, as the version-metadata service lists them.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"

namespace tarnel::api::mc {
// The module's procedures, merged by the root router under "mc.".
rpc::RouterBuilder mount();
}  // namespace tarnel::api::mc

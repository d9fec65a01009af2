#pragma once
// The settings procedures: the settings object and its patch, the terms
// documents, the UI's remembered preferences, the storage figures and the
// cache cleanup.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"

namespace tarnel::api::settings {
// The module's 21 procedures, merged by the root router under "settings.".
rpc::RouterBuilder mount();
}  // namespace tarnel::api::settings

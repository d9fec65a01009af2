#pragma once
// The `/invalidations` WebSocket: every invalidation event published after the
// connection opened, one JSON text frame each.

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::api {

http::Handler invalidations_route(AppHandle app);

}  // namespace tarnel::api

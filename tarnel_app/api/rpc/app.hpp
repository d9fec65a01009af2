#pragma once
// The HTTP application: plain routes, the procedure endpoint, access control
// and CORS (outermost).

#include "tarnel_app/api/rpc/auth.hpp"
#include "tarnel_app/api/rpc/rspc.hpp"
#include "tarnel_app/http/Router.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel::api {

// "/", "/invalidations", "/health", "/loadImage" and the routers of the account,
// instance and server interfaces.
http::Router build_vanilla_router(AppHandle app);

// Requests must carry `token`.
http::Handler build_app(SharedRouter router, AppHandle app, ApiToken token);

}  // namespace tarnel::api

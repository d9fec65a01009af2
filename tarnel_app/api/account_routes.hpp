#pragma once
// The plain routes of the account interface (nested under "/account").

#include "tarnel_app/http/Router.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::api {

// GET "/headImage?uuid=...": the account's player head as PNG bytes.
http::Router account_router(AppHandle app);

}  // namespace tarnel::api

#pragma once
// The account module: the "account." procedures of the game accounts, the
// Microsoft sign-in (enrollment), token refreshes and game profile creation, and
// the plain routes under "/account".

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/http/Router.hpp"

namespace tarnel::api::account {

// The module's procedures, merged by the root router under "account.".
rpc::RouterBuilder mount();

// GET "/headImage?uuid=..." (the account's player head as PNG bytes) and
// GET "/awaitForAccountVerification?uuid=...". A query without exactly one
// `uuid` is answered 400 "Failed to deserialize query string: ...".
http::Router mount_plain_router(AppHandle app);

}  // namespace tarnel::api::account

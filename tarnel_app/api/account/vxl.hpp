#pragma once
// The product-account procedures of the account module, registered in the
// module's order around the game-profile procedures.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"

namespace tarnel::api::account {

// From `peekVxlAccount` to `deleteProfileIcon`.
void mount_vxl_procedures(rpc::RouterBuilder& r);
// `getDisplayNameHistory` and `clearDisplayNameHistory`.
void mount_vxl_history_procedures(rpc::RouterBuilder& r);

}  // namespace tarnel::api::account

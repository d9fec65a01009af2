#pragma once
// The root procedures and the building of the whole procedure router.

#include <memory>

#include "tarnel_app/api/rpc/RouterBuilder.hpp"

namespace tarnel::api {

// Root procedures first, then every module under its prefix, in the fixed order.
std::shared_ptr<const rpc::RouterBuilder> build_rpc_router();

// The five root procedures ("echo", "getAppVersion", "longRunning", "fake", "getAnnouncements").
void mount_root(rpc::RouterBuilder& builder);

}  // namespace tarnel::api

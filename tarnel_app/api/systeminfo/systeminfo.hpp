#pragma once
// The system-information procedures: total, used and available memory, each a
// decimal text of bytes.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"

namespace tarnel::api::systeminfo {
// The module's procedures, merged by the root router under "systeminfo.".
rpc::RouterBuilder mount();
}  // namespace tarnel::api::systeminfo

#pragma once
// Procedures that let end-to-end tests drive the service's own machinery
// (visual tasks) through the real binary. Built only into test builds and
// mounted under "test." only when TARNEL_TEST_PROCEDURES=1 is set.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"

namespace tarnel::api::test_procedures {

bool enabled();
rpc::RouterBuilder mount();

}  // namespace tarnel::api::test_procedures

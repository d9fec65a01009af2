// The one object of the test support that knows where the build put the
// service binary (see testkit/SourceTree.hpp for why it stands alone).
#include "tarnel_app/tests/support/ServiceProcess.hpp"

namespace tarnel::testing {

std::filesystem::path ServiceProcess::binary() { return TARNEL_APP_BINARY; }

}  // namespace tarnel::testing

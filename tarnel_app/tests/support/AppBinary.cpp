// The one object of the test support that knows where the build put the
// service binary and the stand-in UI (see testkit/SourceTree.hpp for why it
// stands alone).
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/StandInUi.hpp"

namespace tarnel::testing {

std::filesystem::path ServiceProcess::binary() { return TARNEL_APP_BINARY; }

std::filesystem::path stand_in_ui_binary() { return TARNEL_STAND_IN_UI; }

}  // namespace tarnel::testing

#pragma once
// The signals that ask the service to stop (SIGTERM and SIGINT on Linux).

#include <string>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

// Takes the stop signals over from their default action (ending the process)
// and returns once one arrives; its name ("SIGTERM", "SIGINT"). Cancellable.
rt::Task<std::string> wait_for_stop_signal();

}  // namespace tarnel::platform

#pragma once
// The desktop's handler for web addresses. Linux: `xdg-open`, found in PATH.

#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

// Hands `url` to the handler and returns once it has started. The handler
// reads nothing, writes to /dev/null and holds no descriptor of the service
// (its sockets, its standard output pipe); it is awaited and reaped in the
// background on `ex`.
Result<void> open_in_browser(rt::Executor ex, const std::string& url);

}  // namespace tarnel::platform

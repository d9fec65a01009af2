#pragma once
// The desktop's handler for web addresses and for files and folders.
// Linux: `xdg-open`, found in PATH.

#include <filesystem>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

// Hands `url` to the handler and returns once it has started. The handler
// reads nothing, writes to /dev/null and holds no descriptor of the service
// (its sockets, its standard output pipe); it is awaited and reaped in the
// background on `ex`.
Result<void> open_in_browser(rt::Executor ex, const std::string& url);

// Opens a file or folder in its default application and waits for the
// handler to exit; a handler that cannot start or exits with a failure is an
// error. Like the browser it reads nothing and writes to /dev/null.
rt::Task<Result<void>> open_path(rt::Executor ex, std::filesystem::path path);

}  // namespace tarnel::platform

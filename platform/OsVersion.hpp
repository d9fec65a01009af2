#pragma once
// The operating system's version text, as the version rules of game version
// descriptions match it. Linux: the kernel release.

#include <optional>
#include <string>

namespace tarnel::platform {

// nullopt when the system does not tell.
std::optional<std::string> os_version();

}  // namespace tarnel::platform

#pragma once
// The operating system this build runs on. Behaviour that differs between
// systems asks here (never with #ifdef) and stays a plain function of the
// answer, so each system's behaviour can be tested on any of them.

namespace tarnel::platform {

enum class OsFamily { MacOs, Linux };

// Linux: OsFamily::Linux.
OsFamily host_os();

}  // namespace tarnel::platform

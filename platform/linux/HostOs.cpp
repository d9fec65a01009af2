/*
 * Answers Linux as a constant, with no check at run time.
 */
#include "platform/HostOs.hpp"

namespace tarnel::platform {

OsFamily host_os() { return OsFamily::Linux; }

}  // namespace tarnel::platform

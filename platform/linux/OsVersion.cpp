/*
 * Reports the kernel's release from uname, not a distribution's version; none on failure or an
 * empty release.
 */
#include "platform/OsVersion.hpp"

#include <sys/utsname.h>

namespace tarnel::platform {

std::optional<std::string> os_version() {
    struct utsname info {};
    if (::uname(&info) != 0 || info.release[0] == '\0') return std::nullopt;
    return std::string(info.release);
}

}  // namespace tarnel::platform

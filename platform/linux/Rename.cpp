#include "platform/Rename.hpp"

#include <fcntl.h>

#include "platform/Beneath.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (rename_at_no_replace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0) return rt_path::last_os_error();
    return {};
}

}  // namespace tarnel::platform

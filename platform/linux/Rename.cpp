// Linux: renameat2 with RENAME_NOREPLACE; where the file system lacks it, a
// hard link then the removal of the old name (a file), or a check before a
// plain rename (a folder, which cannot be linked).
#include "platform/Rename.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return rt_path::last_os_error();
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return rt_path::last_os_error();
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) return rt_path::last_os_error();
        if (::unlink(from.c_str()) != 0) return rt_path::last_os_error();
        return {};
    }
    if (::lstat(to.c_str(), &st) == 0) return rt_path::IoError(std::make_error_code(std::errc::file_exists));
    if (::rename(from.c_str(), to.c_str()) != 0) return rt_path::last_os_error();
    return {};
}

}  // namespace tarnel::platform

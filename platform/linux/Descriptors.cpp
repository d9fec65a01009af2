#include "platform/Descriptors.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {

Result<void> set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0)
        return rt_path::IoError(std::error_code(errno, std::system_category()));
    return {};
}

Result<void> set_close_on_exec_from(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return {};
    // Kernels before 5.11: one by one.
    std::error_code ec;
    std::vector<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd >= first) open.push_back(fd);
    }
    if (ec) return rt_path::IoError(ec);
    for (int fd : open) (void)set_close_on_exec(fd);  // the listing's own descriptor is gone by now
    return {};
}

void reserve_descriptor_table(int count) {
    // A descriptor put at the top makes the table grow to hold it; tables never shrink.
    if (count <= 0) return;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (fd < count - 1 && ::dup3(fd, count - 1, O_CLOEXEC) == count - 1) ::close(count - 1);
    ::close(fd);
}

Result<std::uint64_t> raise_open_file_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return rt_path::IoError(std::error_code(errno, std::system_category()));
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return rt_path::IoError(std::error_code(errno, std::system_category()));
    }
    return open_file_limit();
}

std::uint64_t open_file_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace tarnel::platform

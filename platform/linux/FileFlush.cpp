#include "platform/FileFlush.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {

Result<void> flush_files(std::span<const std::filesystem::path> files) {
    std::vector<dev_t> flushed;
    for (const auto& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Error(rt_path::last_os_error()).context("failed to open " + path.string());
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            Error e = Error(rt_path::last_os_error()).context("failed to stat " + path.string());
            ::close(fd);
            return e;
        }
        bool done = false;
        for (dev_t d : flushed) done = done || d == st.st_dev;
        int rc = 0;
        if (!done) {
            while ((rc = ::syncfs(fd)) != 0 && errno == EINTR) {
            }
        }
        if (rc != 0) {
            Error e = Error(rt_path::last_os_error()).context("failed to flush the file system of " + path.string());
            ::close(fd);
            return e;
        }
        ::close(fd);
        if (!done) flushed.push_back(st.st_dev);
    }
    return ok();
}

}  // namespace tarnel::platform

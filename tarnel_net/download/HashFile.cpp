#include "tarnel_net/download/HashFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::net {

Result<std::string> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return rt_path::last_os_error();
    digest::Hasher hasher(algorithm);
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = rt_path::last_os_error();
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return hasher.finish_hex();
}

}  // namespace tarnel::net

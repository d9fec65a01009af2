#include "tarnel_net/download/HashFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::net {

Result<std::string> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm) {
    auto digests = hash_file(path, algorithm, {});
    if (!digests) return std::move(digests).error();
    return std::move(digests->hex);
}

Result<FileDigests> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm,
                              std::span<const digest::Algorithm> extra) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return rt_path::last_os_error();
    // hashers[0] is the main one; each extra algorithm maps to its hasher.
    std::vector<digest::Hasher> hashers;
    hashers.emplace_back(algorithm);
    std::vector<std::size_t> slot;
    for (digest::Algorithm a : extra) {
        std::size_t i = 0;
        while (i < hashers.size() && hashers[i].algorithm() != a) ++i;
        if (i == hashers.size()) hashers.emplace_back(a);
        slot.push_back(i);
    }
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
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        for (auto& h : hashers) h.update(chunk);
    }
    ::close(fd);
    std::vector<std::string> hex;
    hex.reserve(hashers.size());
    for (auto& h : hashers) hex.push_back(h.finish_hex());
    FileDigests out;
    out.extra.reserve(slot.size());
    for (std::size_t i : slot) out.extra.push_back(hex[i]);
    out.hex = std::move(hex[0]);
    return out;
}

}  // namespace tarnel::net

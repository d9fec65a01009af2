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

namespace {

// The main algorithm's hasher and one per distinct extra algorithm.
class DigestSet {
public:
    DigestSet(digest::Algorithm algorithm, std::span<const digest::Algorithm> extra) {
        // hashers_[0] is the main one; each extra algorithm maps to its hasher.
        hashers_.emplace_back(algorithm);
        for (digest::Algorithm a : extra) {
            std::size_t i = 0;
            while (i < hashers_.size() && hashers_[i].algorithm() != a) ++i;
            if (i == hashers_.size()) hashers_.emplace_back(a);
            slot_.push_back(i);
        }
    }

    void update(std::string_view chunk) {
        for (auto& h : hashers_) h.update(chunk);
    }

    FileDigests finish() {
        std::vector<std::string> hex;
        hex.reserve(hashers_.size());
        for (auto& h : hashers_) hex.push_back(h.finish_hex());
        FileDigests out;
        out.extra.reserve(slot_.size());
        for (std::size_t i : slot_) out.extra.push_back(hex[i]);
        out.hex = std::move(hex[0]);
        return out;
    }

private:
    std::vector<digest::Hasher> hashers_;
    std::vector<std::size_t> slot_;
};

}  // namespace

Result<FileDigests> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm,
                              std::span<const digest::Algorithm> extra) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return rt_path::last_os_error();
    DigestSet digests(algorithm, extra);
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
        digests.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return digests.finish();
}

FileDigests hash_bytes(std::string_view data, digest::Algorithm algorithm, std::span<const digest::Algorithm> extra) {
    DigestSet digests(algorithm, extra);
    digests.update(data);
    return digests.finish();
}

}  // namespace tarnel::net

#include "tarnel_net/download/HashFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <thread>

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
    std::size_t size() const { return hashers_.size(); }
    digest::Hasher& at(std::size_t i) { return hashers_[i]; }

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

// The whole file, read once, given to `feed` chunk by chunk.
template <class Feed>
Result<void> read_file(const std::filesystem::path& path, Feed feed) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return rt_path::last_os_error();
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
        feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return ok();
}

// A file this large asked for more than one digest is hashed by one thread
// per algorithm, each reading it on its own (the page cache serves the other
// reads): the last large file of a batch is then verified in the time of its
// slowest digest instead of the sum of them.
constexpr off_t kDigestPerThreadBytes = 4 << 20;

}  // namespace

Result<FileDigests> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm,
                              std::span<const digest::Algorithm> extra) {
    DigestSet digests(algorithm, extra);
    struct stat st{};
    if (digests.size() > 1 && ::stat(path.c_str(), &st) == 0 && st.st_size >= kDigestPerThreadBytes) {
        std::vector<Result<void>> read(digests.size(), ok());
        std::vector<std::thread> helpers;
        for (std::size_t i = 1; i < digests.size(); ++i) {
            auto one = [&path, &hasher = digests.at(i), &out = read[i]] {
                out = read_file(path, [&hasher](std::string_view chunk) { hasher.update(chunk); });
            };
            try {
                helpers.emplace_back(one);
            } catch (const std::system_error&) {
                one();  // no thread to spare: this one on the caller's
            }
        }
        read[0] = read_file(path, [&hasher = digests.at(0)](std::string_view chunk) { hasher.update(chunk); });
        for (auto& t : helpers) t.join();
        for (auto& r : read)
            if (!r) return std::move(r).error();
        return digests.finish();
    }
    TRY(read_file(path, [&digests](std::string_view chunk) { digests.update(chunk); }));
    return digests.finish();
}

FileDigests hash_bytes(std::string_view data, digest::Algorithm algorithm, std::span<const digest::Algorithm> extra) {
    DigestSet digests(algorithm, extra);
    digests.update(data);
    return digests.finish();
}

}  // namespace tarnel::net

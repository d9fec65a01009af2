/*
 * Computes the digests of a file or of bytes in memory for a main algorithm plus extra ones. A
 * DigestSet reduces the request to distinct algorithms and remembers which result answers which
 * extra. The blocking path feeds one read of the file to all its hashers. The pool path does the
 * same for small files or a single algorithm, and otherwise runs one single-algorithm job each and
 * uses the set only to order the joined results.
 */
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_net/download/HashFileOnPool.hpp"

#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::net {

Result<std::string> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm) {
    auto digests = hash_file(path, algorithm, {});
    if (!digests) return std::move(digests).error();
    return std::move(digests->hex);
}

namespace {

// The whole file, read once, given to `feed` chunk by chunk.
template <class Feed>
Result<void> read_file(const std::filesystem::path& path, Feed feed) {
    // Files in folders a user can write: never wait on a named pipe, never read a device.
    auto file = TRY(rt_path::open_regular_file(path, rt_path::FinalLink::Follow));
    // Every read reuses this 64 KiB buffer, so the view given to feed holds good only during that
    // call.
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const ssize_t n = io::read_some(file.fd.get(), buffer.data(), buffer.size());
        if (n < 0) return rt_path::last_os_error();
        if (n == 0) break;
        feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    return ok();
}

}  // namespace

// The main algorithm takes index 0 and each new extra the next one. Main Sha1 with extras Sha256,
// Sha1, Sha256 gives two hashers and slots 1, 0, 1.
DigestSet::DigestSet(digest::Algorithm algorithm, std::span<const digest::Algorithm> extra) {
    hashers_.emplace_back(algorithm);
    for (digest::Algorithm a : extra) {
        std::size_t i = 0;
        while (i < hashers_.size() && hashers_[i].algorithm() != a) ++i;
        if (i == hashers_.size()) hashers_.emplace_back(a);
        slot_.push_back(i);
    }
}

void DigestSet::update(std::string_view chunk) {
    for (auto& h : hashers_) h.update(chunk);
}

std::vector<digest::Algorithm> DigestSet::algorithms() const {
    std::vector<digest::Algorithm> out;
    for (const auto& h : hashers_) out.push_back(h.algorithm());
    return out;
}

FileDigests DigestSet::finish() {
    std::vector<std::string> hex;
    hex.reserve(hashers_.size());
    for (auto& h : hashers_) hex.push_back(h.finish_hex());
    return finish_with(std::move(hex));
}

// Expects one digest per hasher, in algorithms() order.
FileDigests DigestSet::finish_with(std::vector<std::string> hex) const {
    FileDigests out;
    out.extra.reserve(slot_.size());
    for (std::size_t i : slot_) out.extra.push_back(hex[i]);
    // Moved out last, because an extra equal to the main algorithm copies hex[0] in the loop
    // above.
    out.hex = std::move(hex[0]);
    return out;
}

Result<FileDigests> hash_file(const std::filesystem::path& path, digest::Algorithm algorithm,
                              std::span<const digest::Algorithm> extra) {
    DigestSet digests(algorithm, extra);
    TRY(read_file(path, [&digests](std::string_view chunk) { digests.update(chunk); }));
    return digests.finish();
}

rt::Task<Result<FileDigests>> hash_file_on_pool(std::filesystem::path path, std::uint64_t size,
                                              digest::Algorithm algorithm, std::vector<digest::Algorithm> extra) {
    // Never fed: it gives the distinct algorithms and, after the join, the slots.
    const DigestSet digests(algorithm, extra);
    std::vector<digest::Algorithm> algorithms = digests.algorithms();
    if (algorithms.size() == 1 || size < kDigestPerJobBytes) {
        auto whole = rt::spawn_blocking([path = std::move(path), algorithm, extra = std::move(extra)] {
            return hash_file(path, algorithm, extra);
        });
        co_return co_await std::move(whole);
    }
    std::vector<rt::Task<Result<std::string>>> jobs;
    for (digest::Algorithm a : algorithms)
        jobs.push_back(rt::spawn_blocking([path, a] { return hash_file(path, a); }));
    auto joined = rt::join_all(std::move(jobs));
    std::vector<Result<std::string>> hexes = co_await std::move(joined);
    std::vector<std::string> hex;
    // The results follow the order of the algorithms, so with several failures the first in that
    // order is returned.
    for (auto& h : hexes) {
        if (!h) co_return std::move(h).error();
        hex.push_back(std::move(*h));
    }
    co_return digests.finish_with(std::move(hex));
}

FileDigests hash_bytes(std::string_view data, digest::Algorithm algorithm, std::span<const digest::Algorithm> extra) {
    DigestSet digests(algorithm, extra);
    digests.update(data);
    return digests.finish();
}

}  // namespace tarnel::net

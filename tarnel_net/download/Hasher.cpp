/*
 * Wraps an OpenSSL digest context that is ready for input from construction on, and hashes whole
 * files with it in 64 KiB reads. Both the constructor and finish_hex() go through reset(), so one
 * hasher can serve several inputs in turn.
 */
#include "tarnel_net/download/Hasher.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::net {
namespace {

const EVP_MD* md_of(ChecksumKind kind) {
    switch (kind) {
        case ChecksumKind::Sha1: return EVP_sha1();
        case ChecksumKind::Sha256: return EVP_sha256();
        case ChecksumKind::Sha512: return EVP_sha512();
        case ChecksumKind::Md5: return EVP_md5();
    }
    return EVP_sha1();
}

}  // namespace

struct Hasher::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
};

// A moved-from hasher has a null ctx_, so it may only be destroyed or assigned to.
Hasher::Hasher(ChecksumKind kind) : kind_(kind), ctx_(std::make_unique<Ctx>()) { reset(); }
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view data) { EVP_DigestUpdate(ctx_->md, data.data(), data.size()); }

void Hasher::reset() { EVP_DigestInit_ex(ctx_->md, md_of(kind_), nullptr); }

std::string Hasher::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_->md, digest, &len);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        // High half first: the byte 0xA5 becomes "a5".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    // A finalized context takes no more updates until it is initialised again.
    reset();
    return out;
}

Result<std::string> hash_file(const std::filesystem::path& path, ChecksumKind kind) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return rt_path::last_os_error();
    Hasher hasher(kind);
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before close, which may overwrite errno.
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

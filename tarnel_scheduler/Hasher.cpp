/*
 * Computes digests through one OpenSSL EVP context per hasher, held behind a pointer so that the
 * header needs no OpenSSL types. The constructor maps the enum to an algorithm and initialises the
 * context; updates feed it, and finishing reads the result and initialises it again with the same
 * algorithm.
 */
#include "tarnel_scheduler/Hasher.hpp"

#include <stdexcept>

#include <openssl/evp.h>

namespace tarnel::rt {
namespace {

const EVP_MD* md_of(DigestAlgorithm a) {
    switch (a) {
        case DigestAlgorithm::Md5: return EVP_md5();
        case DigestAlgorithm::Sha1: return EVP_sha1();
        case DigestAlgorithm::Sha256: return EVP_sha256();
        case DigestAlgorithm::Sha512: return EVP_sha512();
    }
    // Reached only by a value outside the enum.
    return EVP_sha256();
}

}  // namespace

struct Hasher::Ctx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md;
    explicit Ctx(const EVP_MD* m) : md(m) {
        // Allocation failure or an unavailable algorithm is not recoverable here.
        if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1) throw std::runtime_error("digest initialisation failed");
    }
    ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(DigestAlgorithm algorithm) : ctx_(std::make_unique<Ctx>(md_of(algorithm))) {}
Hasher::~Hasher() = default;
// A moved-from hasher has a null ctx_, so it may only be destroyed or assigned to.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::span<const std::byte> bytes) { EVP_DigestUpdate(ctx_->ctx, bytes.data(), bytes.size()); }

void Hasher::update(std::string_view bytes) { EVP_DigestUpdate(ctx_->ctx, bytes.data(), bytes.size()); }

std::vector<std::uint8_t> Hasher::finish() {
    // Sized for the largest digest, then cut to the length OpenSSL reports: 32 bytes for SHA-256.
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_->ctx, out.data(), &n);
    out.resize(n);
    EVP_DigestInit_ex(ctx_->ctx, ctx_->md, nullptr);
    return out;
}

std::string Hasher::finish_hex() {
    auto bytes = finish();
    return to_hex(bytes);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High half first: 0xa7 gives index 10, 'a', then index 7, '7'.
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace tarnel::rt

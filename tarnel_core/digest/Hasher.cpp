/*
 * Computes message digests through OpenSSL's EVP interface. A hasher owns one context, initialised
 * on construction from an implementation shared by the process, then fed by update and read by
 * finish. Finishing initialises the context again, so one hasher can serve many inputs in turn.
 */
#include "tarnel_core/digest/Hasher.hpp"

#include <array>
#include <stdexcept>

#include <openssl/evp.h>

#include "tarnel_core/text/Hex.hpp"

namespace tarnel::digest {
namespace {

// Fetched once and kept: initialising a context with a built-in EVP_sha1()
// fetches the implementation again under the library's global store lock,
// which hashing threads then queue on.
const EVP_MD* md_of(Algorithm a) {
    // Indexed by the enumerator's value, so the array size and the loop must grow with Algorithm.
    // A failed fetch leaves null here, which the Ctx constructor turns into an exception.
    static const std::array<const EVP_MD*, 4> fetched = [] {
        std::array<const EVP_MD*, 4> out{};
        for (Algorithm each : {Algorithm::Sha1, Algorithm::Sha256, Algorithm::Sha512, Algorithm::Md5})
            out[static_cast<std::size_t>(each)] = EVP_MD_fetch(nullptr, std::string(to_string(each)).c_str(), nullptr);
        return out;
    }();
    return fetched[static_cast<std::size_t>(a)];
}

}  // namespace

std::string_view to_string(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::Sha1: return "sha1";
        case Algorithm::Sha256: return "sha256";
        case Algorithm::Sha512: return "sha512";
        case Algorithm::Md5: return "md5";
    }
    return "unknown";
}

struct Hasher::Ctx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md;
    explicit Ctx(const EVP_MD* m) : md(m) {
        // Allocation failure or an unavailable algorithm is not recoverable here.
        if (!ctx || !md || EVP_DigestInit_ex(ctx, md, nullptr) != 1) throw std::runtime_error("digest initialisation failed");
    }
    ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm), ctx_(std::make_unique<Ctx>(md_of(algorithm))) {}
// Defaulted here because destroying or moving the unique_ptr needs the complete Ctx type.
Hasher::~Hasher() = default;
// The source is left without a context; assign to it before hashing with it again.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::span<const std::byte> bytes) { EVP_DigestUpdate(ctx_->ctx, bytes.data(), bytes.size()); }

void Hasher::update(std::string_view bytes) { EVP_DigestUpdate(ctx_->ctx, bytes.data(), bytes.size()); }

void Hasher::reset() { EVP_DigestInit_ex(ctx_->ctx, ctx_->md, nullptr); }

std::vector<std::uint8_t> Hasher::finish() {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_->ctx, out.data(), &n);
    // The buffer starts at the largest digest size and shrinks to the real one, 32 bytes for
    // SHA-256.
    out.resize(n);
    // A finalised context accepts no more data until it is initialised again.
    reset();
    return out;
}

std::string Hasher::finish_hex() { return text::hex_encode(finish()); }

std::vector<std::uint8_t> digest_of(Algorithm algorithm, std::string_view bytes) {
    Hasher hasher(algorithm);
    hasher.update(bytes);
    return hasher.finish();
}

}  // namespace tarnel::digest

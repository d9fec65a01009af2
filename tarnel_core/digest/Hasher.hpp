#pragma once
// The one message-digest hasher (OpenSSL EVP, which uses the CPU's SHA
// instructions where present). Feed bytes with `update`, then `finish`; the
// hasher then starts over empty. Hashing large inputs off the runtime threads
// is `rt::buffered_digest`'s business (tarnel_scheduler/BufferedDigest.hpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::digest {

enum class Algorithm { Sha1, Sha256, Sha512, Md5 };

std::string_view to_string(Algorithm algorithm);  // "sha1", "sha256", "sha512", "md5"

class Hasher {
public:
    explicit Hasher(Algorithm algorithm);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;

    Algorithm algorithm() const { return algorithm_; }
    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);
    // Starts over, as if nothing had been fed.
    void reset();
    // The digest of what was fed; the hasher starts over.
    std::vector<std::uint8_t> finish();
    // The same in lowercase hexadecimal.
    std::string finish_hex();

private:
    struct Ctx;
    Algorithm algorithm_;
    std::unique_ptr<Ctx> ctx_;
};

// The digest of `bytes` at once.
std::vector<std::uint8_t> digest_of(Algorithm algorithm, std::string_view bytes);

}  // namespace tarnel::digest

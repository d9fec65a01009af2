#pragma once
// Incremental message digests (OpenSSL EVP, which uses the CPU's SHA
// instructions where present). Feed bytes with `update`, then `finish` once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnel::rt {

enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha512 };

class Hasher {
public:
    explicit Hasher(DigestAlgorithm algorithm);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);
    // The digest; the hasher then starts over empty.
    std::vector<std::uint8_t> finish();
    // The digest in lowercase hexadecimal.
    std::string finish_hex();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace tarnel::rt

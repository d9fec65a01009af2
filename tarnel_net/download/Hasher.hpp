#pragma once
// Incremental digest of one checksum kind (OpenSSL underneath).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Checksum.hpp"

namespace tarnel::net {

class Hasher {
public:
    explicit Hasher(ChecksumKind kind);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;

    ChecksumKind kind() const { return kind_; }
    void update(std::string_view data);
    // Starts over, as if nothing had been fed.
    void reset();
    // Lowercase hexadecimal digest of what was fed; the hasher starts over.
    std::string finish_hex();

private:
    struct Ctx;
    ChecksumKind kind_;
    std::unique_ptr<Ctx> ctx_;
};

// Digest of a whole file (blocking).
Result<std::string> hash_file(const std::filesystem::path& path, ChecksumKind kind);

}  // namespace tarnel::net

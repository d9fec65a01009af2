#pragma once
// The expected digest of a download: its kind and lowercase hexadecimal text.

#include <string>
#include <string_view>

namespace tarnel::net {

enum class ChecksumKind { Sha1, Sha256, Sha512, Md5 };

std::string_view to_string(ChecksumKind kind);  // "sha1", "sha256", "sha512", "md5"

struct Checksum {
    ChecksumKind kind = ChecksumKind::Sha1;
    std::string hex;

    static Checksum sha1(std::string hex) { return {ChecksumKind::Sha1, std::move(hex)}; }
    static Checksum sha256(std::string hex) { return {ChecksumKind::Sha256, std::move(hex)}; }
    static Checksum sha512(std::string hex) { return {ChecksumKind::Sha512, std::move(hex)}; }
    static Checksum md5(std::string hex) { return {ChecksumKind::Md5, std::move(hex)}; }

    // Compares with a computed digest; case of the expected text is ignored.
    bool matches(std::string_view computed_hex) const;
    // Sha1("ab12...")
    std::string debug_string() const;
    bool operator==(const Checksum&) const = default;
};

}  // namespace tarnel::net

#pragma once
// The expected digest of a download: its kind and lowercase hexadecimal text.

#include <string>
#include <string_view>

#include "tarnel_core/digest/Hasher.hpp"

namespace tarnel::net {

struct Checksum {
    digest::Algorithm kind = digest::Algorithm::Sha1;
    std::string hex;

    static Checksum sha1(std::string hex) { return {digest::Algorithm::Sha1, std::move(hex)}; }
    static Checksum sha256(std::string hex) { return {digest::Algorithm::Sha256, std::move(hex)}; }
    static Checksum sha512(std::string hex) { return {digest::Algorithm::Sha512, std::move(hex)}; }
    static Checksum md5(std::string hex) { return {digest::Algorithm::Md5, std::move(hex)}; }

    // Compares with a computed digest; case of the expected text is ignored.
    bool matches(std::string_view computed_hex) const;
    // Sha1("ab12...")
    std::string debug_string() const;
    bool operator==(const Checksum&) const = default;
};

}  // namespace tarnel::net

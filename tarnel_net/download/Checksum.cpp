/*
 * Compares an expected digest with a computed one and prints it for diagnostics.
 */
#include "tarnel_net/download/Checksum.hpp"

#include <cctype>

namespace tarnel::net {

bool Checksum::matches(std::string_view computed_hex) const {
    if (hex.size() != computed_hex.size()) return false;
    for (std::size_t i = 0; i < hex.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(hex[i])) != std::tolower(static_cast<unsigned char>(computed_hex[i])))
            return false;
    return true;
}

std::string Checksum::debug_string() const {
    // Indexed by `kind`, so the order must match the enumerator values.
    static constexpr std::string_view names[] = {"Sha1", "Sha256", "Sha512", "Md5"};
    return std::string(names[static_cast<int>(kind)]) + "(\"" + hex + "\")";
}

}  // namespace tarnel::net

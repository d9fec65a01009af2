/*
 * Gives types a stable 64-bit identity hashed from their signature text, and names the tagging
 * styles.
 */
#include "tarnel_app/api/router/Describe.hpp"

namespace tarnel::rpc {

std::uint64_t type_identity(std::string_view signature) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    // Unsigned bytes matter: a negative char would sign-extend and alter the upper bits of the
    // hash.
    for (unsigned char c : signature) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

namespace detail {

const char* representation_name(serde::Tagging t) {
    switch (t) {
        case serde::Tagging::External: return "external";
        case serde::Tagging::Adjacent: return "adjacent";
        case serde::Tagging::Internal: return "internal";
        case serde::Tagging::Untagged: return "untagged";
    }
    return "external";
}

}  // namespace detail
}  // namespace tarnel::rpc

/*
 * Makes random version 4 UUIDs as text and checks whether a string is spelled like a UUID. The
 * check looks only at layout and hex digits, so it accepts any version.
 */
#include "tarnel_repos/engine/Uuid.hpp"

#include <array>
#include <cstdint>
#include <random>

#include "tarnel_core/text/Hex.hpp"

namespace tarnel::repos {
namespace {

bool is_hex(char c) { return text::hex_value(c) >= 0; }

bool hyphenated(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
    }
    return true;
}

}  // namespace

std::string new_uuid_v4() {
    thread_local std::random_device rd;
    std::array<std::uint8_t, 16> b{};
    for (size_t i = 0; i < b.size(); i += 4) {
        std::uint32_t v = rd();
        for (size_t j = 0; j < 4; ++j) b[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
    }
    // Sets the version and variant bits and keeps the other bits random: 0xff becomes 0x4f in byte
    // 6 and 0xbf in byte 8.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    const std::string digits = text::hex_encode(b);
    return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' + digits.substr(16, 4) +
           '-' + digits.substr(20);
}

// The length selects the one form to test: 32 bare digits, 36 hyphenated, 38 in braces, or 45 with
// the 9-character prefix, which must be lower case.
bool is_uuid_text(std::string_view s) {
    if (s.size() == 32) {
        for (char c : s)
            if (!is_hex(c)) return false;
        return true;
    }
    if (s.size() == 36) return hyphenated(s);
    if (s.size() == 38) return s.front() == '{' && s.back() == '}' && hyphenated(s.substr(1, 36));
    if (s.size() == 45) return s.substr(0, 9) == "urn:uuid:" && hyphenated(s.substr(9));
    return false;
}

}  // namespace tarnel::repos

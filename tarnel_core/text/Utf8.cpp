/*
 * Reads and writes UTF-8 one piece at a time. The decoder judges the bytes at an offset, and both
 * the check and the repair advance by the size it returns, which is at least 1, so their loops end
 * on broken input too. The repair runs the check first and walks the pieces only when it fails.
 * Encoding a code point stands apart from that path.
 */
#include "tarnel_core/text/Utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tarnel::text {

Utf8Piece utf8_piece_at(std::string_view s, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
    const std::size_t n = s.size() - at;
    const unsigned char c = p[0];
    if (c < 0x80) return {1, true, c};
    std::size_t len;
    char32_t cp;
    // The second byte's range excludes overlongs, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, so they end in the one-byte error branch, as
    // do stray continuation bytes and 0xF5 to 0xFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {1, false, 0};
    }
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char lo_k = k == 1 ? lo : 0x80;
        const unsigned char hi_k = k == 1 ? hi : 0xBF;
        // The offending byte is not counted, so the next piece starts at it: E2 82 41 gives an
        // invalid piece of size 2, then a valid "A".
        if (k >= n || p[k] < lo_k || p[k] > hi_k) return {k, false, 0};
        // Six bits per continuation byte: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    return {len, true, cp};
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // ASCII runs eight bytes at a time.
        std::uint64_t word;
        if (s.size() - i >= sizeof word) {
            std::memcpy(&word, s.data() + i, sizeof word);
            // The mask tests the top bit of all eight bytes, so byte order does not matter.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto piece = utf8_piece_at(s, i);
        if (!piece.valid) return false;
        i += piece.size;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    if (valid_utf8(s)) return std::string(s);
    std::string out;
    // A replacement takes three bytes, so the spare 8 cover four one-byte errors before the string
    // may have to grow.
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const auto piece = utf8_piece_at(s, i);
        if (piece.valid) out.append(s.substr(i, piece.size));
        else out += "\xEF\xBF\xBD";
        i += piece.size;
    }
    return out;
}

// Callers must keep surrogates out: 0xD800 would become ED A0 80, which `valid_utf8` rejects.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tarnel::text

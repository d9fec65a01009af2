#pragma once
// UTF-8: validation, repair and encoding of code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::text {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool valid_utf8(std::string_view s);

// The piece of `s` starting at byte `at` (< s.size()): one well-formed
// sequence, or the maximal ill-formed subpart there (at least one byte).
struct Utf8Piece {
    std::size_t size = 0;
    bool valid = false;
    char32_t code_point = 0;  // when valid
};
Utf8Piece utf8_piece_at(std::string_view s, std::size_t at);

// `s` with every ill-formed piece replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// Appends the UTF-8 form of `cp` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace tarnel::text

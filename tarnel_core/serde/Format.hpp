#pragma once
// Text helpers shared by the JSON reader, writer and error messages:
// number layout and string escapes.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel::serde {

// A finite double in the shortest form that reads back to the same value, laid
// out like serde_json: 1.0, 0.1, 1e20, 1.5e-7, 0.0001, 1234.5.
std::string format_f64(double v);
// The same layout with the shortest digits of single precision (debug form only).
std::string format_f32(float v);

// The bytes of the eight-byte word `w` that end a plain run of a JSON string
// ('"', '\\' and control bytes), each marked by its high bit. The lowest mark
// is exact: a false one only follows a true one.
constexpr std::uint64_t string_stops(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w)) &
           0x8080808080808080ULL;
}

// Appends `s` as a JSON string literal (quotes included); ill-formed UTF-8
// becomes U+FFFD.
void append_json_string(std::string& out, std::string_view s);
// The same for `s` already known to be well-formed UTF-8.
void append_valid_json_string(std::string& out, std::string_view s);

}  // namespace tarnel::serde

#pragma once
// Hexadecimal digits: the one encoder (lowercase) and decoder of byte strings.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnel::text {

// The value of one hexadecimal digit (either case), -1 for any other character.
int hex_value(char c);

// Two lowercase digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// Fills `out` from exactly 2 * out.size() digits of either case; false (and
// `out` partly written) on another length or a character that is no digit.
bool hex_decode(std::string_view text, std::span<std::uint8_t> out);

}  // namespace tarnel::text

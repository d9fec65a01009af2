#pragma once
// serde's error texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnel::serde::msg {

// The "unexpected" half of a message.
std::string str(std::string_view s);      // string "a"
std::string boolean(bool b);              // boolean `true`
std::string unsigned_int(std::uint64_t v);  // integer `5`
std::string signed_int(std::int64_t v);   // integer `-5`
std::string floating(double v);           // floating point `1.0`
inline constexpr std::string_view null = "null";
inline constexpr std::string_view seq = "sequence";
inline constexpr std::string_view map = "map";
inline constexpr std::string_view unit_variant = "unit variant";

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t len, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_field(std::string_view name, std::span<const std::string> expected);
std::string unknown_variant(std::string_view name, std::span<const std::string> expected);
// `a`  /  `a` or `b`  /  one of `a`, `b`, `c`
std::string one_of(std::span<const std::string> names);

}  // namespace tarnel::serde::msg

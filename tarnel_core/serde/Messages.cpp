/*
 * Builds serde's error wordings out of two halves: the first functions describe what was met, and
 * the later ones join such a phrase to what was expected. These are pure string builders without
 * position or category, which the JsonError raised from them carries apart.
 */
#include "tarnel_core/serde/Messages.hpp"

#include "tarnel_core/serde/Format.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::serde::msg {

// The text is quoted by debug_quote, the same form debug_string gives.
std::string str(std::string_view s) { return "string " + text::debug_quote(s); }
std::string boolean(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
std::string unsigned_int(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string signed_int(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string floating(double v) { return "floating point `" + format_f64(v) + "`"; }

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
    return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
    return "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t len, std::string_view expected) {
    return "invalid length " + std::to_string(len) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

// An empty list would leave "one of " with nothing after it, so unknown_field and unknown_variant
// test for that case before calling. Names a, b and c give "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string> names) {
    if (names.size() == 1) return "`" + names[0] + "`";
    if (names.size() == 2) return "`" + names[0] + "` or `" + names[1] + "`";
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`" + names[i] + "`";
    }
    return out;
}

// The expected names are listed in the order given; decode_struct passes wire names, not C++
// names.
std::string unknown_field(std::string_view name, std::span<const std::string> expected) {
    if (expected.empty()) return "unknown field `" + std::string(name) + "`, there are no fields";
    return "unknown field `" + std::string(name) + "`, expected " + one_of(expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string> expected) {
    if (expected.empty()) return "unknown variant `" + std::string(name) + "`, there are no variants";
    return "unknown variant `" + std::string(name) + "`, expected " + one_of(expected);
}

}  // namespace tarnel::serde::msg

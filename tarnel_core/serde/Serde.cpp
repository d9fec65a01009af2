/*
 * Holds the parts of the JSON layer that need no template: turning a DeError into a JsonError,
 * parsing and dumping raw values through the same reader and writer as declared types, and helpers
 * for messages, map keys and debug text.
 */
#include "tarnel_core/serde/Serde.hpp"

#include "tarnel_core/serde/Format.hpp"
#include "tarnel_core/serde/Messages.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

#include <charconv>
#include <cmath>

namespace tarnel::serde {

Error to_error(DeError&& err) {
    return JsonError(err.category, std::move(err.message), err.line, err.column);
}

Result<Json> parse_json(std::string_view text) { return from_str<Json>(text); }

std::string dump(const Json& v, Pretty pretty) {
    TextWriter w(pretty);
    w.write_json(v);
    return w.take();
}

std::string json_debug(const Json& v) { return dump(v); }

namespace detail {

std::string msg_invalid_length(std::size_t len, std::string_view expected) {
    return msg::invalid_length(len, expected);
}
std::string tuple_expecting(std::size_t n) { return "a tuple of size " + std::to_string(n); }
std::string array_expecting(std::size_t n) { return "an array of length " + std::to_string(n); }

// Reads an integer from a map key, which JSON can only write as a string. The first character must
// be a digit or minus, so "+5" and " 5" fail, and the whole key must be used.
bool int_from_key(Decoder& d, std::string_view key, const IntSpec& spec, std::int64_t& si, std::uint64_t& ui) {
    const char* first = key.data();
    const char* last = key.data() + key.size();
    if (key.empty() || !(key[0] == '-' || (key[0] >= '0' && key[0] <= '9')))
        return d.fail("invalid value: expected key to be a number in quotes");
    if (key[0] == '-') {
        std::int64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last) return d.fail("invalid value: expected key to be a number in quotes");
        // For an unsigned type "-5" is a number out of range, not malformed text.
        if (!spec.is_signed || v < spec.min) return d.fail(msg::invalid_value(msg::signed_int(v), spec.name));
        si = v;
        return true;
    }
    std::uint64_t v = 0;
    auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return d.fail("invalid value: expected key to be a number in quotes");
    if (v > spec.max) return d.fail(msg::invalid_value(msg::unsigned_int(v), spec.name));
    // Both results are set; above the signed 64-bit maximum si wraps and only ui holds the value.
    si = static_cast<std::int64_t>(v);
    ui = v;
    return true;
}

// With single set, v is narrowed before formatting, so a float 0.1 is not spelled as the double
// 0.10000000149011612 it widens to.
void debug_float(std::string& out, double v, bool single) {
    if (std::isnan(v)) out += "NaN";
    else if (std::isinf(v)) out += v > 0 ? "inf" : "-inf";
    else out += single ? format_f32(static_cast<float>(v)) : format_f64(v);
}

void debug_string(std::string& out, std::string_view s) { out += text::debug_quote(s); }

}  // namespace detail
}  // namespace tarnel::serde

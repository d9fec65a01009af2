#pragma once
// URL helpers over Boost.URL, and the one percent-encoding, form encoding and
// query-string reader.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnel_core/text/Hex.hpp"

namespace tarnel::text {

struct UrlParts {
    std::string scheme;
    std::optional<std::string> host;  // lower-cased; absent when the URL has none
    std::string path;
};

// nullopt when the text is no absolute URL.
std::optional<UrlParts> parse_url(std::string_view url);

// `reference` (a redirect's Location) resolved against `base`, without its
// fragment; nullopt when either does not parse.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

// `base` without its trailing slashes, ready for a path starting with "/".
std::string without_trailing_slashes(std::string_view base);

// Percent-encodes every byte but ASCII letters, digits, "-._~" and those in
// `also_kept` (upper-case hex digits). With nothing kept it encodes one path segment.
std::string percent_encode(std::string_view text, std::string_view also_kept = {});
// The inverse of `percent_encode`: "%XX" escapes decoded, everything else
// (a broken escape, a "+") as written.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded bodies and query strings.
using FormFields = std::vector<std::pair<std::string, std::string>>;
// One name or value: space as "+", every byte but letters, digits and "-._*" percent-encoded.
std::string form_encode_component(std::string_view text);
// "k1=v1&k2=v2" in the given order.
std::string form_encode(const FormFields& fields);
// Form decoding: "%XX" escapes decoded, "+" read as a space; a broken escape stays as written.
std::string form_decode(std::string_view text);
// The pairs of a query string ("a=1&b=x+y"), decoded, in order; empty pieces
// are skipped and a piece without "=" has an empty value.
FormFields parse_form(std::string_view query);

}  // namespace tarnel::text

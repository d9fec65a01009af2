#pragma once
// application/x-www-form-urlencoded bodies and queries, and URL path segments.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnel_core/text/Url.hpp"

namespace tarnel::account::api {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Space as "+", every byte but letters, digits and "-._*" percent-encoded.
std::string form_encode_value(std::string_view text);
// "k1=v1&k2=v2" in the given order.
std::string form_encode(const FormFields& fields);
// Every byte outside the unreserved set percent-encoded ("/" included).
std::string encode_path_segment(std::string_view text);
// Decodes "+" and "%XX" (invalid escapes are kept as they are).
using text::form_decode;
// The pairs of a query string, decoded, in order (an empty text has none).
FormFields parse_form(std::string_view query);

}  // namespace tarnel::account::api

#pragma once
// White space and trimming.

#include <string_view>

namespace tarnel::text {

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// `s` without leading and trailing Unicode white space; ill-formed UTF-8 is
// never white space.
std::string_view trim(std::string_view s);
// `s` without leading and trailing ASCII white space (" \t\n\r\f\v").
std::string_view trim_ascii(std::string_view s);

}  // namespace tarnel::text

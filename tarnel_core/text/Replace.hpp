#pragma once

#include <string>
#include <string_view>

namespace tarnel::text {

// Every occurrence of `from` replaced by `to`, left to right; inserted text is
// not searched again. An empty `from` leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tarnel::text

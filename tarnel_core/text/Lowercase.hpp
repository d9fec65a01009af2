#pragma once
// Unicode lower-casing.

#include <string>
#include <string_view>

namespace tarnel::text {

// Full lower-casing (final sigma and dotted capital I included); ill-formed
// UTF-8 is kept as it is.
std::string lowercase(std::string_view text);

}  // namespace tarnel::text

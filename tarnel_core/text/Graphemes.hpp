#pragma once
// Extended grapheme clusters (what a reader sees as one character).

#include <string_view>
#include <vector>

namespace tarnel::text {

// The extended grapheme clusters of `s`, in order, as byte ranges of it. An
// invalid byte counts as a code point of its own.
std::vector<std::string_view> grapheme_clusters(std::string_view s);

}  // namespace tarnel::text

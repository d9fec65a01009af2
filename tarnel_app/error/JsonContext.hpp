#pragma once
// The excerpt of a JSON text around the point where decoding failed, for error
// messages: the value before the failure point (as far as the enclosing member
// boundary), the marker "<~~ ", and the text after it up to the next boundary.
//
//   get_json_context(err, R"({"aa":11,"bb":22,"cc":33})", 400)  // at 1:13
//     == R"(1,"bb"<~~ :22,"cc":33})"

#include <cstddef>
#include <string>
#include <string_view>

#include "tarnel_core/serde/JsonError.hpp"

namespace tarnel {

// `limit` bounds each side in characters (0: unbounded): a longer before part
// keeps its last limit + 1 characters after "... ", a longer after part its
// first limit characters followed by " ...".
std::string get_json_context(const serde::JsonError& error, std::string_view text, std::size_t limit);

// The same for a failure at `line` (1-based) and `column` (characters of that line consumed).
std::string json_context_at(std::size_t line, std::size_t column, std::string_view text, std::size_t limit);

}  // namespace tarnel

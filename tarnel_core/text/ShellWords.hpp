#pragma once
// Splitting a command line the way a POSIX shell splits words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::text {

// Splits by POSIX shell rules (quotes, backslash escapes; no expansion).
// None when a quote is not closed or the text ends in a backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace tarnel::text

#pragma once
// Debug forms of text, written the way Rust's `{:?}` writes them: quoted, with
// `"` and `\` escaped, "\n", "\r", "\t", "\0" as such and the other control
// characters as "\u{1b}".

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::text {

// A string: ill-formed UTF-8 is shown as U+FFFD.
std::string debug_quote(std::string_view s);
// Text from the operating system (a path, an archive entry name): each byte of
// ill-formed UTF-8 is shown as "\xff".
std::string debug_quote_os(std::string_view s);
// Some("…") or None.
std::string debug_quote_opt(const std::optional<std::string>& s);

}  // namespace tarnel::text

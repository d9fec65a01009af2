#pragma once
// Text from outside (what the user sent, what a host answered, what a file
// held) quoted into an error or a log line is kept short: its head and its
// tail, with the number of bytes left out between them.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::text {

// What an error text or a log line quotes of one value, at most.
inline constexpr std::size_t kQuoteCap = 512;
// A whole text made of a few such quotes: one value of a log line, one level
// of an error chain as its debug form, a fatal message.
inline constexpr std::size_t kLineCap = 4 * kQuoteCap;

// `text` when it holds at most `max` bytes; otherwise about `max` bytes of
// it, the first and the last half, joined by "…[N bytes left out]…". The
// cuts fall between UTF-8 sequences.
std::string capped(std::string_view text, std::size_t max = kQuoteCap);

}  // namespace tarnel::text

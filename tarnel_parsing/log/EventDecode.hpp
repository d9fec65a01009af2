#pragma once
// Internal to the log parser: decoding a scanned event into an `EventView`.

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_parsing/log/EventScan.hpp"
#include "tarnel_parsing/log/LogParser.hpp"

namespace tarnel::parsing::log::detail {

inline ParserError error(ParserErrorKind kind, std::string detail) { return ParserError(kind, std::move(detail)); }

// The reader's text for the first invalid UTF-8 sequence in `s`; none when it is valid.
std::optional<std::string> utf8_error_text(std::string_view s);

// Fills `event` (freshly made) from a complete event: its texts are views of
// the scanned bytes, or of `storage` where they differ from them.
Result<void> decode(const EventScan& scan, EventView& event, EventStorage& storage);

}  // namespace tarnel::parsing::log::detail

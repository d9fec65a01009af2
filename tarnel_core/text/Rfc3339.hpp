#pragma once
// RFC 3339 date-times ("2026-12-15T09:30:54.123Z", "...+02:00").

#include <chrono>
#include <optional>
#include <string_view>

namespace tarnel::text {

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace tarnel::text

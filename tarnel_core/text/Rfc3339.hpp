#pragma once
// RFC 3339 date-times ("2026-12-15T09:30:54.123Z", "...+02:00").

#include <chrono>
#include <compare>
#include <optional>
#include <string_view>

namespace tarnel::text {

// An instant of any year RFC 3339 can write (0000 to 9999), in UTC.
// Ordered by time.
struct Rfc3339Instant {
    std::chrono::sys_seconds seconds;
    std::chrono::nanoseconds fraction{0};  // 0 to 999999999
    auto operator<=>(const Rfc3339Instant&) const = default;
};
std::optional<Rfc3339Instant> parse_rfc3339_instant(std::string_view text);
// A clock time as such an instant (to compare with dates the clock cannot hold).
Rfc3339Instant to_rfc3339_instant(std::chrono::system_clock::time_point t);

// The instant as a clock time; nullopt also when the clock cannot hold it (after 2262).
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace tarnel::text

#pragma once
// Internal: the wait a Retry-After header asks for.

#include <chrono>
#include <optional>
#include <string_view>

namespace tarnel::net::detail {

// Longer waits are cut to this.
inline constexpr std::chrono::seconds kMaxRetryAfter{60};

// Delta seconds, or an HTTP date (a past one asks for no wait), capped at
// `kMaxRetryAfter`; none when the value is empty or unreadable.
std::optional<std::chrono::seconds> retry_after(std::string_view value, std::chrono::system_clock::time_point now);

}  // namespace tarnel::net::detail

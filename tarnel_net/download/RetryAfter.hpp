#pragma once
// Internal: the wait a Retry-After header asks for, and the pause of a host an answer asks for.

#include <chrono>
#include <optional>
#include <string_view>

#include "tarnel_net/http/HttpHeaders.hpp"

namespace tarnel::net::detail {

// Longer waits are cut to this.
inline constexpr std::chrono::seconds kMaxRetryAfter{60};

// Delta seconds, or an HTTP date (a past one asks for no wait), capped at
// `kMaxRetryAfter`; none when the value is empty or unreadable.
std::optional<std::chrono::seconds> retry_after(std::string_view value, std::chrono::system_clock::time_point now);

// The pause of its whole host an answer asks for: a 429 (`fallback` when it
// names no time), or a 5xx with Retry-After; none for any other answer.
std::optional<std::chrono::steady_clock::duration> host_pause(int status, const HttpHeaders& headers,
                                                              std::chrono::steady_clock::duration fallback);

}  // namespace tarnel::net::detail

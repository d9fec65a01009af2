/*
 * Reads a Retry-After value as a number or a date and gives a wait between zero and
 * `kMaxRetryAfter`. `host_pause` decides by status whether that wait applies, and measures dates
 * against the system clock. Its `fallback` is returned as given, without the cap.
 */
#include "tarnel_net/download/RetryAfter.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string>

namespace tarnel::net::detail {

std::optional<std::chrono::seconds> retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    std::chrono::seconds wait{};
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint64_t secs = 0;
        // A number too big for 64 bits fails to parse, yet still means a long wait: it gets the
        // cap as "120" does, while "30" gives 30 s.
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), secs);
        wait = ec == std::errc() && end == value.data() + value.size() && secs < std::uint64_t(kMaxRetryAfter.count())
                   ? std::chrono::seconds(secs)
                   : kMaxRetryAfter;
    } else {
        std::tm tm{};
        // `strptime` needs a terminated string, which a view does not promise.
        const std::string text(value);
        const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
        if (!end || *end != '\0') return std::nullopt;
        const auto at = std::chrono::system_clock::from_time_t(::timegm(&tm));
        wait = std::max(std::chrono::seconds(0), std::chrono::duration_cast<std::chrono::seconds>(at - now));
    }
    return std::min(wait, kMaxRetryAfter);
}

std::optional<std::chrono::steady_clock::duration> host_pause(int status, const HttpHeaders& headers,
                                                              std::chrono::steady_clock::duration fallback) {
    if (status != 429 && status < 500) return std::nullopt;
    // A missing header reads as empty, hence no wait: a 503 then pauses nothing, a 429 for
    // `fallback`.
    const auto asked = retry_after(headers.get("Retry-After").value_or(""), std::chrono::system_clock::now());
    if (asked) return std::chrono::steady_clock::duration(*asked);
    if (status == 429) return fallback;
    return std::nullopt;
}

}  // namespace tarnel::net::detail

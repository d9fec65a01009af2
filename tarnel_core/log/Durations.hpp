#pragma once
// Duration texts of log lines.

#include <chrono>
#include <string>

namespace tarnel::log {

// The largest of s, ms, µs, ns in which the duration is at least 1, with the
// remaining precision as a fraction without trailing zeros:
// "1.5s", "250ms", "850.2µs", "0ns". Negative durations count as zero.
std::string format_duration(std::chrono::nanoseconds d);

// Seconds with exactly two fraction digits ("1.50"). Negative counts as zero.
std::string format_seconds_2(std::chrono::nanoseconds d);
// The time since `start` as format_seconds_2 writes it.
std::string seconds_since(std::chrono::steady_clock::time_point start);

}  // namespace tarnel::log

#include "tarnel_core/log/Durations.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace tarnel::log {

namespace {

// "<whole>[.<frac>]<unit>", `frac` printed with `digits` digits minus trailing zeros.
std::string decimal(std::uint64_t whole, std::uint64_t frac, int digits, const char* unit) {
    std::string out = std::to_string(whole);
    if (frac != 0) {
        std::string f = fmt::format("{:0{}}", frac, digits);
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += '.';
        out += f;
    }
    out += unit;
    return out;
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds d) {
    std::uint64_t ns = d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
    constexpr std::uint64_t kSec = 1'000'000'000, kMs = 1'000'000, kUs = 1'000;
    if (ns >= kSec) return decimal(ns / kSec, ns % kSec, 9, "s");
    if (ns >= kMs) return decimal(ns / kMs, ns % kMs, 6, "ms");
    if (ns >= kUs) return decimal(ns / kUs, ns % kUs, 3, "\u00b5s");
    return std::to_string(ns) + "ns";
}

std::string format_seconds_2(std::chrono::nanoseconds d) {
    double secs = d.count() < 0 ? 0.0 : std::chrono::duration<double>(d).count();
    return fmt::format("{:.2f}", secs);
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
    return format_seconds_2(std::chrono::steady_clock::now() - start);
}

}  // namespace tarnel::log

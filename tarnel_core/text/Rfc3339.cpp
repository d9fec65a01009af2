#include "tarnel_core/text/Rfc3339.hpp"

#include <cctype>

namespace tarnel::text {
namespace {

std::optional<int> digits(std::string_view s, size_t pos, size_t n) {
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

std::optional<Rfc3339Instant> parse_rfc3339_instant(std::string_view s) {
    using namespace std::chrono;
    auto Y = digits(s, 0, 4), M = digits(s, 5, 2), D = digits(s, 8, 2);
    auto h = digits(s, 11, 2), m = digits(s, 14, 2), sec = digits(s, 17, 2);
    if (!Y || !M || !D || !h || !m || !sec || s.size() < 20) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    year_month_day ymd{year(*Y), month(static_cast<unsigned>(*M)), day(static_cast<unsigned>(*D))};
    if (!ymd.ok() || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
    size_t pos = 19;
    nanoseconds frac{0};
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        long long ns = 0;
        int count = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            if (count < 9) ns = ns * 10 + (s[pos] - '0'), ++count;
            ++pos;
        }
        if (pos == start) return std::nullopt;
        while (count < 9) ns *= 10, ++count;
        frac = nanoseconds(ns);
    }
    if (pos >= s.size()) return std::nullopt;
    minutes offset{0};
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
        if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours(*oh) + minutes(*om);
        if (s[pos] == '-') offset = -offset;
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    const sys_seconds at = sys_days(ymd) + hours(*h) + minutes(*m) + seconds(*sec) - offset;
    return Rfc3339Instant{at, frac};
}

Rfc3339Instant to_rfc3339_instant(std::chrono::system_clock::time_point t) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    return {seconds, std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds)};
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
    using namespace std::chrono;
    auto instant = parse_rfc3339_instant(text);
    if (!instant) return std::nullopt;
    constexpr auto limit = duration_cast<seconds>(system_clock::duration::max()) - seconds(1);
    const auto since_epoch = instant->seconds.time_since_epoch();
    if (since_epoch > limit || since_epoch < -limit) return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch) +
                                    duration_cast<system_clock::duration>(instant->fraction));
}

}  // namespace tarnel::text

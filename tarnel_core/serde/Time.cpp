// RFC 3339 time points: written in UTC with "Z" and 0, 3, 6 or 9 fraction
// digits; read with any offset and the usual relaxed forms ("t" or a blank for
// "T", "z", "UTC" in any case, offsets without colon, blanks before the offset
// or at the end).

#include "tarnel_core/serde/Codec.hpp"

#include <limits>

namespace tarnel::serde {
namespace {

// Writes `v` as `width` digits, zero-padded, at `at`.
void put_digits(char* at, std::uint64_t v, int width) {
    // Filled from the right; digits of `v` beyond `width` are dropped.
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last, and grouped into eras of 400 years, or 146097 days. For 1970-01-01 the year
// becomes 1969, era 4, year 369 of the era, day 306 of the year: 584388 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil. Day 0 becomes 719468: era 4, day 135080 of it, year 369, day 306
// counted from March, which is month index 10, so January 1; the last line adds the year back for
// January and February, giving 1970.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// `m` must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads one time point from left to right; `i_` is the next unread byte. The helpers return null
// or a message, which parse passes on at once. It keeps only a view, so the string must outlive
// it.
class TimeParser {
public:
    explicit TimeParser(std::string_view s) : s_(s) {}

    // Empty on success, otherwise the date library's message.
    const char* parse(TimePoint& out) {
        std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
        if (auto e = number(4, year)) return e;
        if (auto e = expect('-')) return e;
        if (auto e = number(2, month)) return e;
        if (auto e = expect('-')) return e;
        if (auto e = number(2, day)) return e;
        if (i_ >= s_.size()) return kTooShort;
        if (s_[i_] != 'T' && s_[i_] != 't' && s_[i_] != ' ') return kInvalid;
        ++i_;
        if (auto e = number(2, hour)) return e;
        if (auto e = expect(':')) return e;
        if (auto e = number(2, minute)) return e;
        if (auto e = expect(':')) return e;
        if (auto e = number(2, second)) return e;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            int digits = 0;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                // Digits past the ninth are read but dropped, so the fraction is cut rather than
                // rounded.
                if (digits < 9) nanos = nanos * 10 + (s_[i_] - '0');
                ++digits;
                ++i_;
            }
            if (digits == 0) return i_ >= s_.size() ? kTooShort : kInvalid;
            // Scales a shorter fraction to nanoseconds: ".5" gives 5, then eight more zeros,
            // 500000000.
            for (int k = digits; k < 9; ++k) nanos *= 10;
        }
        blanks();
        std::int64_t offset = 0;
        if (i_ >= s_.size()) return kTooShort;
        const char c = s_[i_];
        if (c == 'Z' || c == 'z') {
            ++i_;
        } else if (utc_at(i_)) {
            i_ += 3;
        } else if (c == '+' || c == '-') {
            ++i_;
            std::int64_t oh = 0, om = 0;
            if (auto e = number(2, oh)) return e;
            if (i_ < s_.size() && s_[i_] == ':') ++i_;
            // The minutes are required even without a colon: "+0200" is read, "+02" is too short.
            if (auto e = number(2, om)) return e;
            if (oh > 23 || om > 59) return kOutOfRange;
            offset = (oh * 60 + om) * 60 * (c == '-' ? -1 : 1);
        } else {
            return kInvalid;
        }
        blanks();
        if (i_ != s_.size()) return kTrailing;
        // Tested only once the whole text has the right form, so a malformed tail is reported
        // before an impossible date. The month is checked before days_in_month uses it. Second 60
        // is let through for leap seconds and lands on the start of the next minute.
        if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<unsigned>(month)) ||
            hour > 23 || minute > 59 || second > 60)
            return kOutOfRange;
        // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00 UTC.
        std::int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                            hour * 3600 + minute * 60 + second - offset;
        // Before the epoch the fraction counts back from the next second, so
        // that the earliest time points do not overflow on the way. Times
        // beyond the nanosecond range (1677 to 2262) stand at its ends.
        if (secs < 0 && nanos > 0) {
            ++secs;
            nanos -= 1000000000;
        }
        std::int64_t total = 0;
        if (__builtin_mul_overflow(secs, std::int64_t{1000000000}, &total) || __builtin_add_overflow(total, nanos, &total))
            total = secs < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        // `out` is set only here, so a failed parse leaves it as it was.
        out = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(total)));
        return nullptr;
    }

private:
    static constexpr const char* kTooShort = "premature end of input";
    static constexpr const char* kInvalid = "input contains invalid characters";
    static constexpr const char* kTrailing = "trailing input";
    static constexpr const char* kOutOfRange = "input is out of range";

    const char* number(int digits, std::int64_t& out) {
        out = 0;
        // Exactly `digits` digits, so signs and shorter numbers are refused.
        for (int k = 0; k < digits; ++k, ++i_) {
            if (i_ >= s_.size()) return kTooShort;
            if (s_[i_] < '0' || s_[i_] > '9') return kInvalid;
            out = out * 10 + (s_[i_] - '0');
        }
        return nullptr;
    }
    const char* expect(char c) {
        if (i_ >= s_.size()) return kTooShort;
        if (s_[i_] != c) return kInvalid;
        ++i_;
        return nullptr;
    }
    // "UTC" in any mix of case.
    bool utc_at(std::size_t i) const {
        // The caller has checked that `i` is within the text, so the subtraction cannot wrap.
        if (s_.size() - i < 3) return false;
        return (s_[i] | 0x20) == 'u' && (s_[i + 1] | 0x20) == 't' && (s_[i + 2] | 0x20) == 'c';
    }
    void blanks() {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::string format_time(TimePoint t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns / 1000000000;
    std::int64_t nanos = ns % 1000000000;
    // Division truncates toward zero, but the fields need a rest that is not negative. At -0.5 s
    // this gives second -1 with 500000000 ns, and below day -1 with 86399 s:
    // 1969-12-31T23:59:59.500Z.
    if (nanos < 0) {
        nanos += 1000000000;
        --secs;
    }
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    // Nanosecond time points span the years 1677 to 2262: four digits.
    char buf[32] = "0000-00-00T00:00:00";
    put_digits(buf, static_cast<std::uint64_t>(y), 4);
    put_digits(buf + 5, m, 2);
    put_digits(buf + 8, d, 2);
    put_digits(buf + 11, static_cast<std::uint64_t>(rem / 3600), 2);
    put_digits(buf + 14, static_cast<std::uint64_t>(rem / 60 % 60), 2);
    put_digits(buf + 17, static_cast<std::uint64_t>(rem % 60), 2);
    std::size_t n = 19;
    if (nanos != 0) {
        buf[n++] = '.';
        auto fraction = static_cast<std::uint64_t>(nanos);
        int digits = 9;
        // Drops three zero digits at a time, but keeps at least three: 120000000 ns is written as
        // ".120", 1 ns as ".000000001". The longest result takes 30 characters of the buffer.
        for (; digits > 3 && fraction % 1000 == 0; digits -= 3) fraction /= 1000;
        put_digits(buf + n, fraction, digits);
        n += static_cast<std::size_t>(digits);
    }
    buf[n++] = 'Z';
    return std::string(buf, n);
}

bool decode_time(Decoder& d, TimePoint& out) {
    return d.read_string("an RFC 3339 formatted date and time string", [&](std::string& s) {
        TimeParser p(s);
        if (const char* problem = p.parse(out)) return d.fail(problem);
        return true;
    });
}

}  // namespace tarnel::serde

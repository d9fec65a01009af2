/*
 * Converts between SQLite values, C++ types and readable text. A ValueRef views a value in place
 * and a Value owns it; the ValueCodec decoders take a ValueRef and either return the requested
 * type or an error naming what was found. Date-times pass through milliseconds since 1970, whether
 * they arrive as integer, real or text, and are range-checked before from_millis turns them into
 * clock ticks. Text and blob views borrow their bytes, so the source must outlive them.
 */
#include "tarnel_repos/sqlite/Value.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::repos {
namespace {

const char* kind_name(ValueRef::Kind k) {
    switch (k) {
        case ValueRef::Kind::Null: return "null";
        case ValueRef::Kind::Integer: return "integer";
        case ValueRef::Kind::Real: return "real";
        case ValueRef::Kind::Text: return "text";
        default: return "blob";
    }
}

Error type_error(const char* expected, const ValueRef& v) {
    return Error::msg(std::string("invalid type: ") + kind_name(v.kind) + ", expected " + expected);
}

// Reads exactly n decimal digits at pos. The bounds check comes first, so it may be called on a
// string of unknown length. On failure out may hold a partial number.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year and month lengths
    // follow one formula. January and February belong to the year before: 1970-01-01 has y = 1969,
    // era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds down for negative years too, as division alone would round towards zero: January of
    // year 0 has y = -1, giving era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The milliseconds a DateTime can hold (about 1677 to 2262 with nanosecond ticks).
constexpr std::int64_t kMinMillis =
    std::chrono::duration_cast<std::chrono::milliseconds>(DateTime::duration::min()).count() + 1;
// One millisecond inside the limit at both ends, so converting to ticks cannot overflow.
constexpr std::int64_t kMaxMillis =
    std::chrono::duration_cast<std::chrono::milliseconds>(DateTime::duration::max()).count() - 1;

Error out_of_range(const std::string& shown) {
    return Error::msg("date-time " + shown + " out of range (milliseconds since 1970 between " +
                      std::to_string(kMinMillis) + " and " + std::to_string(kMaxMillis) + ")");
}

}  // namespace

std::int64_t to_millis(DateTime t) {
    // Rounds to the earlier millisecond on both sides of 1970: 1.5 ms before it gives -2, where a
    // plain cast would give -1.
    return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

// Does no range check; callers with outside input first compare ms with kMinMillis and kMaxMillis.
DateTime from_millis(std::int64_t ms) {
    return DateTime(std::chrono::duration_cast<DateTime::duration>(std::chrono::milliseconds(ms)));
}

// Accepts "2024-01-31 12:00:00" with an optional fraction and offset, taken as UTC when no offset
// is given. With T instead of the blank the offset is required. Anything else gives nullopt.
std::optional<DateTime> parse_datetime_text(std::string_view s) {
    int y, mo, d, h, mi, sec;
    // The length test precedes the direct indexing, so positions up to 18 exist by the time they
    // are read.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != ' ' && s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    // Second 60 is let through for leap seconds and rolls over: 23:59:60 becomes the next
    // midnight.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    size_t pos = 19;
    std::int64_t ms = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // The scale runs 100, 10, 1, 0, so digits past the third are read but add nothing: ".1239"
        // is 123 ms, and ".5" is 500 ms.
        int scale = 100, count = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            ms += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0) return std::nullopt;
    }
    std::int64_t offset_min = 0;
    if (pos < s.size()) {
        if (s[pos] == 'Z' || s[pos] == 'z') {
            ++pos;
        } else if (s[pos] == '+' || s[pos] == '-') {
            int oh, om;
            // A successful read of the hour digits only proves that pos + 2 exists, so pos + 3 is
            // checked before the colon is read.
            if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
                !digits(s, pos + 4, 2, om))
                return std::nullopt;
            offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
            pos += 6;
        } else {
            return std::nullopt;
        }
    } else if (s[10] != ' ') {
        return std::nullopt;  // RFC 3339 needs an offset
    }
    if (pos != s.size()) return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00:00+02:00 has offset_min 120 and becomes
    // 10:00:00. The day count is 64-bit, so four-digit years cannot overflow the sum.
    std::int64_t secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                        h * 3600 + mi * 60 + sec - offset_min * 60;
    const std::int64_t millis = secs * 1000 + ms;
    // Four-digit years reach well beyond what DateTime can hold, so year 9999 is refused here.
    if (millis < kMinMillis || millis > kMaxMillis) return std::nullopt;
    return from_millis(millis);
}

std::string format_sql_datetime(DateTime t) {
    // Drops the fraction by rounding down, so half a second before 1970 prints as 1969-12-31
    // 23:59:59. The result is UTC, which is how parse_datetime_text reads this form back.
    std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// The cast relies on Kind listing its members in the same order as the alternatives of Value. Text
// and blob are not copied, so v must outlive this view.
ValueRef::ValueRef(const Value& v) : kind(static_cast<Kind>(v.index())) {
    switch (kind) {
        case Kind::Integer: integer = std::get<1>(v); break;
        case Kind::Real: real = std::get<2>(v); break;
        case Kind::Text: bytes = std::get<3>(v); break;
        case Kind::Blob: {
            const auto& b = std::get<4>(v);
            bytes = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
            break;
        }
        case Kind::Null: break;
    }
}

Value ValueRef::to_value() const {
    switch (kind) {
        case Kind::Integer: return integer;
        case Kind::Real: return real;
        case Kind::Text: return std::string(bytes);
        case Kind::Blob: {
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
            return Bytes(p, p + bytes.size());
        }
        case Kind::Null: break;
    }
    return std::monostate{};
}

// Kinds must match before contents are compared, so integer 1 differs from real 1.0, and a text
// differs from a blob of the same bytes.
bool ValueRef::operator==(const Value& v) const {
    if (static_cast<std::size_t>(kind) != v.index()) return false;
    switch (kind) {
        case Kind::Integer: return integer == std::get<1>(v);
        case Kind::Real: return real == std::get<2>(v);
        case Kind::Text: return bytes == std::get<3>(v);
        case Kind::Blob: return ValueRef(v).bytes == bytes;
        case Kind::Null: break;
    }
    // Two nulls are equal here, unlike in SQL.
    return true;
}

std::string describe(const ValueRef& v) { return describe_capped(v, SIZE_MAX); }

std::string describe_capped(const ValueRef& v, std::size_t max) {
    switch (v.kind) {
        case ValueRef::Kind::Null: return "NULL";
        case ValueRef::Kind::Integer: return std::to_string(v.integer);
        case ValueRef::Kind::Real: return std::to_string(v.real);
        case ValueRef::Kind::Blob: return "<" + std::to_string(v.bytes.size()) + " bytes>";
        case ValueRef::Kind::Text: break;
    }
    if (v.bytes.size() <= max) return text::debug_quote_os(v.bytes);
    // The text is longer than max here, so bytes[cut] exists. If it is a UTF-8 continuation byte,
    // the cut moves back to the start of that character: "aé" is 3 bytes, and with max 2 only "a"
    // is kept.
    std::size_t cut = max;
    // Not inside a sequence: its first bytes alone would read as ill-formed.
    while (cut > 0 && (static_cast<unsigned char>(v.bytes[cut]) & 0xC0) == 0x80) --cut;
    return text::debug_quote_os(v.bytes.substr(0, cut)) + "... (" + std::to_string(v.bytes.size()) + " bytes)";
}

// Puts text between quotes as it stands, where the ValueRef overload passes it through
// debug_quote_os.
std::string describe(const Value& v) {
    switch (v.index()) {
        case 0: return "NULL";
        case 1: return std::to_string(std::get<1>(v));
        case 2: return std::to_string(std::get<2>(v));
        case 3: return "\"" + std::get<3>(v) + "\"";
        default: return "<" + std::to_string(std::get<4>(v).size()) + " bytes>";
    }
}

Result<std::int32_t> ValueCodec<std::int32_t>::decode(const ValueRef& v) {
    if (v.kind != ValueRef::Kind::Integer) return type_error("a 32-bit integer", v);
    // The comparison is made in 64 bits before narrowing, so 2147483648 is an error and does not
    // wrap to a negative number.
    if (v.integer < std::numeric_limits<std::int32_t>::min() || v.integer > std::numeric_limits<std::int32_t>::max())
        return Error::msg("integer " + std::to_string(v.integer) + " out of range for a 32-bit integer");
    return static_cast<std::int32_t>(v.integer);
}

Result<std::int64_t> ValueCodec<std::int64_t>::decode(const ValueRef& v) {
    if (v.kind != ValueRef::Kind::Integer) return type_error("a 64-bit integer", v);
    return v.integer;
}

Result<bool> ValueCodec<bool>::decode(const ValueRef& v) {
    // Any nonzero integer counts as true, including 2 and -1.
    if (v.kind == ValueRef::Kind::Integer) return v.integer != 0;
    return type_error("a boolean", v);
}

Result<std::string> ValueCodec<std::string>::decode(const ValueRef& v) {
    if (v.kind == ValueRef::Kind::Text) return std::string(v.bytes);
    return type_error("a text", v);
}

Result<Bytes> ValueCodec<Bytes>::decode(const ValueRef& v) {
    // Text is accepted as raw bytes too; the string decoder does not take a blob in return.
    if (v.kind == ValueRef::Kind::Blob || v.kind == ValueRef::Kind::Text) return Bytes(v.bytes.begin(), v.bytes.end());
    return type_error("a byte array", v);
}

Result<DateTime> ValueCodec<DateTime>::decode(const ValueRef& v) {
    if (v.kind == ValueRef::Kind::Integer) {
        if (v.integer < kMinMillis || v.integer > kMaxMillis) return out_of_range(std::to_string(v.integer));
        return from_millis(v.integer);
    }
    if (v.kind == ValueRef::Kind::Real) {
        // NaN fails both comparisons.
        if (!(v.real >= static_cast<double>(kMinMillis) && v.real <= static_cast<double>(kMaxMillis)))
            return out_of_range(std::to_string(v.real));
        // Safe to cast after the range check; the fraction is cut towards zero, so 1500.9 becomes
        // 1500 ms.
        return from_millis(static_cast<std::int64_t>(v.real));
    }
    if (v.kind == ValueRef::Kind::Text) {
        if (auto t = parse_datetime_text(v.bytes)) return *t;
        return Error::msg("input contains invalid characters: not a date-time: " + describe_capped(v));
    }
    return type_error("a date-time", v);
}

}  // namespace tarnel::repos

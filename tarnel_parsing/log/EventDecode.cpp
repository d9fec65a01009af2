/*
 * Turns one scanned log event into an `EventView`, copying text only where the decoded form
 * differs from the scanned bytes. The attributes go first, one by one through `AttributeReader`,
 * either from the scan's own list or from a second reading of the start tag; then come the message
 * and the throwable. The views in the event point into the scanned bytes or into the
 * `EventStorage`, so both must outlive the event and stay unchanged. The first fault met ends the
 * decoding, and the event may then be partly filled.
 */
#include "tarnel_parsing/log/EventDecode.hpp"

#include <bit>
#include <cstring>

#include <utf8proc.h>

#include "tarnel_core/text/Trim.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::parsing::log::detail {
namespace {

// Sixteen bytes at a time where the processor has SSE2 (the last sixteen
// overlapping those before): a byte at or above 0x80 has its high bit set.
bool all_ascii(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
#if defined(__SSE2__)
    if (n >= 16) {
        // Starting with the last sixteen bytes spares a separate tail loop: for 20 bytes this load
        // covers 4 to 19 and the loop covers 0 to 15.
        __m128i seen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        for (std::size_t i = 0; i + 16 <= n; i += 16)
            seen = _mm_or_si128(seen, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        return _mm_movemask_epi8(seen) == 0;
    }
#endif
    // With SSE2 only inputs under sixteen bytes get here. Empty input counts as ASCII.
    unsigned char high = 0;
    for (std::size_t i = 0; i < n; ++i) high |= p[i];
    return high < 0x80;
}

// Attribute values are trimmed of Unicode white space; most need no trimming.
std::string_view trim_value(std::string_view v) {
    // '\v' is named apart because `is_ws` leaves it out, though Unicode counts it as white space.
    auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !is_ws(c) && c != '\v'; };
    if (!v.empty() && plain(v.front()) && plain(v.back())) return v;
    return text::trim(v);
}

}  // namespace

std::optional<std::string> utf8_error_text(std::string_view s) {
    if (all_ascii(s) || text::valid_utf8(s)) return std::nullopt;
    for (std::size_t i = 0; i < s.size();) {
        const auto piece = text::utf8_piece_at(s, i);
        if (!piece.valid) {
            // "Incomplete" means the bad piece runs to the end of the text and begins with a byte
            // that can start a multi-byte sequence (0xC2 to 0xF4), so further bytes might have
            // completed it. A stray 0x80 at the end can't be completed and gets the other message.
            if (i + piece.size == s.size() && static_cast<unsigned char>(s[i]) >= 0xC2 &&
                static_cast<unsigned char>(s[i]) <= 0xF4)
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            return "invalid utf-8 sequence of " + std::to_string(piece.size) + " bytes from index " + std::to_string(i);
        }
        i += piece.size;
    }
    return std::nullopt;
}

namespace {

// Replaces the five predefined XML entities and numeric references, copying the runs between them
// whole. The first bad reference fails the entire value; nothing is passed through undecoded.
Result<std::string> unescape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size();) {
        if (v[i] != '&') {
            // `min` turns npos into the end of the value, so the last run without '&' is copied
            // too.
            const std::size_t amp = std::min(v.find('&', i), v.size());
            out.append(v.substr(i, amp - i));
            i = amp;
            continue;
        }
        const std::size_t semi = v.find(';', i);
        if (semi == npos) return error(ParserErrorKind::XmlError, "unterminated entity reference at position " + std::to_string(i));
        const std::string_view ref = v.substr(i + 1, semi - i - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "apos") out += '\'';
        else if (ref == "quot") out += '"';
        else if (ref.size() > 1 && ref[0] == '#') {
            // Only a lower-case 'x' marks hexadecimal. In "&#X41;" the 'X' is taken for a decimal
            // digit and refused, and "&#x;" fails for having no digits.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            bool good = !digits.empty();
            for (char c : digits) {
                std::uint32_t d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else {
                    good = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + d;
                // Checking after each digit keeps `cp` small enough that the next multiplication
                // can't overflow 32 bits, however many digits follow. "&#x41;" goes 4, then 4 * 16
                // + 1 = 65, which is 'A'.
                if (cp > 0x10FFFF) {
                    good = false;
                    break;
                }
            }
            // Zero and the surrogates 0xD800 to 0xDFFF are refused: XML allows neither, and
            // surrogates have no valid UTF-8 form.
            if (!good || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                return error(ParserErrorKind::XmlError, "invalid character reference `&" + std::string(ref) + ";`");
            text::append_utf8(out, cp);
        } else {
            return error(ParserErrorKind::XmlError, "unrecognized entity `" + std::string(ref) + "`");
        }
        i = semi + 1;
    }
    return out;
}

LogLevel level_named(std::string_view upper) {
    if (is(upper, "TRACE")) return LogLevel::Trace;
    if (is(upper, "DEBUG")) return LogLevel::Debug;
    if (is(upper, "INFO")) return LogLevel::Info;
    if (is(upper, "WARN")) return LogLevel::Warn;
    if (is(upper, "ERROR")) return LogLevel::Error;
    if (is(upper, "FATAL")) return LogLevel::Fatal;
    return LogLevel::Unrecognized;
}

// Matches the level without regard to case. An unknown, empty or badly encoded level gives
// `Unrecognized`, not an error, so it never costs the event.
LogLevel parse_level(std::string_view trimmed) {
    // The longest names have five letters and a UTF-8 character takes at most four bytes, so
    // anything longer can't match.
    if (trimmed.size() > 5 * 4) return LogLevel::Unrecognized;
    if (all_ascii(trimmed)) {
        // This bound also keeps the loop below inside `upper`.
        if (trimmed.size() > 5) return LogLevel::Unrecognized;
        char upper[5];
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            const char c = trimmed[i];
            upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        return level_named(std::string_view(upper, trimmed.size()));
    }
    // Some characters outside ASCII have an ASCII capital: dotless i (U+0131) becomes 'I', so a
    // level spelled with it can still match INFO.
    std::string upper;
    for (std::size_t i = 0; i < trimmed.size();) {
        const auto piece = text::utf8_piece_at(trimmed, i);
        if (!piece.valid) return LogLevel::Unrecognized;
        text::append_utf8(upper, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(piece.code_point))));
        i += piece.size;
        if (upper.size() > 5) return LogLevel::Unrecognized;
    }
    return level_named(upper);
}

// The value of the eight ASCII digits at `p` (little-endian loads); false when
// one of them is not a digit.
bool eight_digits(const char* p, std::uint64_t& out) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // '0'..'9' are 0x30..0x39: the high half 3, and still 3 after adding 6.
    constexpr std::uint64_t kHalf = 0xF0F0F0F0F0F0F0F0ULL, kThree = 0x3030303030303030ULL;
    // The first test leaves each byte at 0x3F or less, so adding 6 never carries into the next
    // byte. It lifts 0x3A to 0x3F up to 0x40 or more, which exposes them as non-digits.
    if ((w & kHalf) != kThree || ((w + 0x0606060606060606ULL) & kHalf) != kThree) return false;
    w -= kThree;
    // The first digit sits in the lowest byte. For "12345678" bytes 0, 2, 4 and 6 now hold 12, 34,
    // 56 and 78; the odd bytes hold leftovers that the masks below remove.
    w = w * 10 + (w >> 8);  // pairs of digits
    // The upper 32 bits gather the weighted pairs: 12 * 1000000 + 56 * 100 from the first product
    // and 34 * 10000 + 78 from the second, 12345678 together. The low half stays below 10000, so
    // it carries nothing upwards.
    w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    out = static_cast<std::uint32_t>(w);
    return true;
}

// Reads an unsigned decimal number with at most one leading '+'. A '-', an inner space or a lone
// '+' is an error.
Result<std::uint64_t> parse_timestamp(std::string_view t) {
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return error(ParserErrorKind::TimestampError, "invalid digit found in string");
    std::uint64_t v = 0;
    if (digits.size() <= 19) {  // below 10^19: no overflow to look for
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Thirteen digits such as "1700000000123" take one round here (17000000), and the last
            // five go through the loop below.
            for (std::uint64_t eight = 0; digits.size() - i >= 8; i += 8) {
                if (!eight_digits(digits.data() + i, eight))
                    return error(ParserErrorKind::TimestampError, "invalid digit found in string");
                v = v * 100000000 + eight;
            }
        }
        for (; i < digits.size(); ++i) {
            const char c = digits[i];
            if (c < '0' || c > '9') return error(ParserErrorKind::TimestampError, "invalid digit found in string");
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return v;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') return error(ParserErrorKind::TimestampError, "invalid digit found in string");
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With `v` at
        // 1844674407370955161 a final 5 gives exactly UINT64_MAX and passes, while a 6 is refused.
        // Leading zeros are harmless, however many there are.
        if (v > (UINT64_MAX - d) / 10) return error(ParserErrorKind::TimestampError, "number too large to fit in target type");
        v = v * 10 + d;
    }
    return v;
}

enum class Attr { Logger, Timestamp, Level, Thread, Other };

// Names are case-sensitive: "Level" is `Other`, and its value is ignored.
Attr attr_named(std::string_view name) {
    switch (name.size()) {
        case 5: return is(name, "level") ? Attr::Level : Attr::Other;
        case 6: return is(name, "logger") ? Attr::Logger : is(name, "thread") ? Attr::Thread : Attr::Other;
        case 9: return is(name, "timestamp") ? Attr::Timestamp : Attr::Other;
        default: return Attr::Other;
    }
}

// The event's attributes, one at a time: duplicates refused, the four known
// ones decoded into the event.
class AttributeReader {
public:
    AttributeReader(EventView& event, EventStorage& storage) : event_(event), storage_(storage) {}

    Result<void> take(std::string_view name, std::string_view raw) {
        // A known name can only repeat itself: one bit each; the others are
        // compared with the other names seen.
        const Attr attr = attr_named(name);
        const unsigned bit = 1u << static_cast<unsigned>(attr);
        const bool repeated = attr == Attr::Other ? others_.any([name](std::string_view s) { return same(s, name); })
                                                  : (known_ & bit) != 0;
        // Duplicates are refused before the value is looked at. The value of an unknown attribute
        // is never decoded, so a bad reference in it does no harm.
        if (repeated) return error(ParserErrorKind::AttrError, "duplicated attribute `" + text::utf8_lossy(name) + "`");
        if (attr == Attr::Other) {
            others_.push(name);
            return {};
        }
        known_ |= bit;
        // Most values hold no reference and are used in place; an unescaped
        // logger or thread is kept in the storage, where the event sees it.
        std::string_view value = raw;
        if (std::memchr(raw.data(), '&', raw.size())) {
            // `unescaped_` can be reused for each timestamp and level because both are converted
            // to plain values before `take` returns. A logger or thread stays a view, so its text
            // needs a lasting home.
            std::string& kept = attr == Attr::Logger ? storage_.logger : attr == Attr::Thread ? storage_.thread : unescaped_;
            kept = TRY(unescape(raw));
            value = kept;
        }
        // Trimming comes after unescaping, so white space written as a reference goes too: a
        // logger of "&#32;" ends up empty and counts as missing.
        const std::string_view trimmed = trim_value(value);
        switch (attr) {
            case Attr::Logger:
                if (trimmed.empty()) return error(ParserErrorKind::MissingAttribute, "logger");
                event_.logger = trimmed;
                have_logger_ = true;
                break;
            case Attr::Timestamp:
                if (trimmed.empty()) return error(ParserErrorKind::MissingAttribute, "timestamp");
                event_.timestamp = TRY(parse_timestamp(trimmed));
                break;
            // Neither level nor thread can fail here; an empty thread is stored as it is.
            case Attr::Level: event_.level = parse_level(trimmed); break;
            case Attr::Thread: event_.thread = trimmed; break;
            case Attr::Other: break;
        }
        return {};
    }
    bool have_logger() const { return have_logger_; }

private:
    EventView& event_;
    EventStorage& storage_;
    std::string unescaped_;  // of a timestamp or a level
    bool have_logger_ = false;
    unsigned known_ = 0;  // a bit for each known name seen
    SmallStack<std::string_view, 8> others_;
};

// Reads the attributes of a start tag again, naming the first fault in their syntax.
Result<void> read_attributes(std::string_view attrs, AttributeReader& reader) {
    // Also reached by well-formed tags with more attributes than the scan has room for, so a full
    // pass without error is normal.
    std::size_t i = 0;
    auto skip_ws = [&] {
        while (i < attrs.size() && is_ws(attrs[i])) ++i;
    };
    for (;;) {
        skip_ws();
        if (i >= attrs.size()) return {};
        const std::size_t at = i;
        while (i < attrs.size() && !is_ws(attrs[i]) && attrs[i] != '=') ++i;
        const std::string_view name = slice(attrs, at, i - at);
        skip_ws();
        if (i >= attrs.size() || attrs[i] != '=')
            return error(ParserErrorKind::AttrError, "attribute `" + text::utf8_lossy(name) + "` has no value");
        ++i;
        skip_ws();
        if (i >= attrs.size() || (attrs[i] != '"' && attrs[i] != '\''))
            return error(ParserErrorKind::AttrError, "value of attribute `" + text::utf8_lossy(name) + "` is not quoted");
        const char quote = attrs[i++];
        const std::size_t close = attrs.find(quote, i);
        if (close == npos) return error(ParserErrorKind::AttrError, "unterminated value of attribute `" + text::utf8_lossy(name) + "`");
        const std::string_view raw = slice(attrs, i, close - i);
        i = close + 1;
        // Each attribute is taken as soon as it is read, so a bad value early in the tag is
        // reported ahead of a syntax fault further on.
        TRY(reader.take(name, raw));
    }
}

}  // namespace

Result<void> decode(const EventScan& scan, EventView& event, EventStorage& storage) {
    AttributeReader reader(event, storage);
    if (scan.attributes_read) {
        for (std::size_t k = 0; k < scan.attribute_count; ++k)
            TRY(reader.take(scan.attributes[k].name, scan.attributes[k].raw));
    } else {
        // `start_tag` begins with the event's name, which `scan_event` has checked, so cutting off
        // that many characters leaves just the attributes.
        TRY(read_attributes(scan.start_tag.substr(kEventName.size()), reader));
    }
    // Only the logger's presence is checked; without a timestamp attribute the event keeps the
    // value it came with.
    if (!reader.have_logger()) return error(ParserErrorKind::MissingAttribute, "logger");
    if (!scan.message) return error(ParserErrorKind::MissingAttribute, "message");
    const std::string_view message = scan.message->view();
    if (auto bad = utf8_error_text(message)) return error(ParserErrorKind::Utf8Error, *bad);
    // A joined text lives inside the scan, not in the scanned bytes, so a view of it would dangle
    // once the scan is gone.
    if (scan.message->joined()) {
        storage.message.assign(message);
        event.message = storage.message;
    } else {
        event.message = message;
    }
    if (scan.throwable) {
        const std::string_view trace = scan.throwable->view();
        // Unlike the message, a throwable with invalid UTF-8 doesn't fail the event: a repaired
        // copy goes to the storage. Joined text takes the same way, as it has to be copied in any
        // case.
        if (!scan.throwable->joined() && (all_ascii(trace) || text::valid_utf8(trace))) {
            event.throwable = trace;
        } else {
            storage.throwable = text::utf8_lossy(trace);
            event.throwable = std::string_view(storage.throwable);
        }
    }
    return {};
}

}  // namespace tarnel::parsing::log::detail

#include "tarnel_parsing/log/LogParser.hpp"

#include <array>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include <utf8proc.h>

#include "tarnel_core/text/Trim.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::parsing::log {
namespace {

constexpr std::string_view kEventName = "log4j:Event";
constexpr std::string_view kEventStart = "<log4j:Event";
constexpr std::string_view kLoweredStart = "<log4j:event";
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::size_t npos = std::string_view::npos;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool all_ws(std::string_view s) {
    for (char c : s)
        if (!is_ws(c)) return false;
    return true;
}

ParserError error(ParserErrorKind kind, std::string detail) { return ParserError(kind, std::move(detail)); }

// `s[from, from + n)`, with the bounds already known to hold (no check, no throw).
std::string_view slice(std::string_view s, std::size_t from, std::size_t n) { return {s.data() + from, n}; }

// The first `c` at or after `from`: the next few bytes are looked at in place
// (the distance is short more often than not), the rest through memchr.
std::size_t find_byte(std::string_view s, char c, std::size_t from) {
    const std::size_t near = std::min(s.size(), from + 16);
    for (std::size_t i = from; i < near; ++i)
        if (s[i] == c) return i;
    if (near >= s.size()) return npos;
    const void* hit = std::memchr(s.data() + near, c, s.size() - near);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

// Bytes that end an attribute name: white space, '=', '>', '/' and quotes.
constexpr std::array<bool, 256> kNameStops = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view(" \t\n\f\r=>/\"'")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// `s` equals the literal `lit`; the size is known when compiling, so the
// comparison is a few loads rather than a call.
template <std::size_t N>
bool is(std::string_view s, const char (&lit)[N]) {
    if (s.size() != N - 1) return false;
    for (std::size_t i = 0; i < N - 1; ++i)
        if (s[i] != lit[i]) return false;
    return true;
}

// `a == b` for the short names of tags and attributes, without a call.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 32) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The first `needle` (two or three bytes, say) at or after `from`: memchr on
// its first byte, then the rest compared.
std::size_t find_seq(std::string_view s, std::string_view needle, std::size_t from) {
    const std::size_t n = needle.size();
    while (from + n <= s.size()) {
        const void* hit = std::memchr(s.data() + from, needle[0], s.size() - from - n + 1);
        if (!hit) return npos;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        if (std::memcmp(s.data() + at + 1, needle.data() + 1, n - 1) == 0) return at;
        from = at + 1;
    }
    return npos;
}

// The first '>' after `from` outside quoted attribute values (which may hold '>').
std::size_t find_tag_end(std::string_view s, std::size_t from) {
    const char* p = s.data() + from;
    const char* const end = s.data() + s.size();
    while (p < end) {
        const char c = *p;
        if (c == '>') return static_cast<std::size_t>(p - s.data());
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(p + 1, c, static_cast<std::size_t>(end - p - 1));
            if (!close) return npos;
            p = static_cast<const char*>(close) + 1;
            continue;
        }
        ++p;
    }
    return npos;
}

std::size_t name_end(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && !is_ws(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    return i;
}

// Case-insensitive search for `needle` (already lower case).
std::size_t find_lowered(std::string_view s, std::string_view needle, std::size_t from) {
    while (from < s.size()) {
        const void* hit = std::memchr(s.data() + from, needle[0], s.size() - from);
        if (!hit) return npos;
        const std::size_t at = static_cast<const char*>(hit) - s.data();
        if (s.size() - at < needle.size()) return npos;
        std::size_t k = 1;
        while (k < needle.size() && lower_ascii(s[at + k]) == needle[k]) ++k;
        if (k == needle.size()) return at;
        from = at + 1;
    }
    return npos;
}

enum class Scan { Complete, NeedMore, Malformed };

// The text of a child element, gathered from its text and CDATA pieces. Most
// children hold one piece: it stays a view into the scanned bytes.
class Captured {
public:
    void append(std::string_view piece) {
        if (piece.empty()) return;
        if (!joined_ && first_.empty()) {
            first_ = piece;
            return;
        }
        if (!joined_) joined_.emplace(first_);
        joined_->append(piece);
    }
    std::string_view view() const { return joined_ ? std::string_view(*joined_) : first_; }

private:
    std::string_view first_;
    std::optional<std::string> joined_;
};

// Room for N values of a trivially copyable T, left unwritten until used (an
// event is scanned in far fewer cycles than clearing a few hundred bytes takes).
template <class T, std::size_t N>
class Slots {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Slots() {}  // NOLINT: no value initialisation
    void set(std::size_t i, const T& v) { new (bytes_ + i * sizeof(T)) T(v); }
    const T& operator[](std::size_t i) const { return *std::launder(reinterpret_cast<const T*>(bytes_ + i * sizeof(T))); }

private:
    alignas(T) unsigned char bytes_[N * sizeof(T)];
};

// A stack that lives inline while it is shallow, as events almost always are.
template <class T, std::size_t N>
class SmallStack {
public:
    void push(T v) {
        if (size_ < N) inline_.set(size_, v);
        else more_.push_back(v);
        ++size_;
    }
    void pop() {
        --size_;
        if (size_ >= N) more_.pop_back();
    }
    const T& back() const { return size_ <= N ? inline_[size_ - 1] : more_.back(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    template <class F>
    bool any(F&& f) const {
        for (std::size_t i = 0; i < std::min(size_, N); ++i)
            if (f(inline_[i])) return true;
        for (const T& v : more_)
            if (f(v)) return true;
        return false;
    }

private:
    Slots<T, N> inline_;
    std::vector<T> more_;
    std::size_t size_ = 0;
};

struct Attribute {
    std::string_view name;
    std::string_view raw;  // the quoted value, as written
};

struct EventScan {
    std::size_t end = 0;         // Complete: bytes through the event's end tag
    std::string_view start_tag;  // between "<" and ">"
    // The start tag's attributes, read while looking for its end; when their
    // syntax is off (or there are too many) the decoder reads `start_tag` again.
    static constexpr std::size_t kMaxAttributes = 8;
    Slots<Attribute, kMaxAttributes> attributes;
    std::size_t attribute_count = 0;
    bool attributes_read = true;
    std::optional<Captured> message;
    std::optional<Captured> throwable;
};

// The end of the start tag of the event at the front of `s`, from `from` (the
// end of its name) on, reading its well-formed attributes into `out` on the
// way; npos while the end is not in `s`.
std::size_t read_start_tag(std::string_view s, std::size_t from, EventScan& out) {
    const std::size_t size = s.size();
    std::size_t i = from;
    for (;;) {
        while (i < size && is_ws(s[i])) ++i;
        if (i >= size) return npos;
        if (s[i] == '>') return i;
        const std::size_t at = i;
        while (i < size && !kNameStops[static_cast<unsigned char>(s[i])]) ++i;
        if (i >= size) return npos;
        const std::size_t name_to = i;
        bool well_formed = name_to > at && out.attribute_count < EventScan::kMaxAttributes;
        if (well_formed) {
            while (i < size && is_ws(s[i])) ++i;
            if (i >= size) return npos;
            well_formed = s[i] == '=';
        }
        if (well_formed) {
            ++i;
            while (i < size && is_ws(s[i])) ++i;
            if (i >= size) return npos;
            well_formed = s[i] == '"' || s[i] == '\'';
        }
        if (!well_formed) {
            // Anything else: the tag's end as the scanner finds it, the
            // attributes left to the decoder.
            out.attributes_read = false;
            return find_tag_end(s, at);
        }
        const char quote = s[i];
        const std::size_t value_end = find_byte(s, quote, i + 1);
        if (value_end == npos) return npos;
        out.attributes.set(out.attribute_count++, Attribute{slice(s, at, name_to - at), slice(s, i + 1, value_end - i - 1)});
        i = value_end + 1;
    }
}

// Reads an event from the front of `s` (which starts with "<") into `out`,
// counting nesting; collects the raw text of the message and throwable children.
Scan scan_event(std::string_view s, EventScan& out) {
    const std::size_t ne = name_end(s, 1);
    if (ne >= s.size()) return Scan::NeedMore;
    if (!is(slice(s, 1, ne - 1), "log4j:Event")) return Scan::Malformed;
    const std::size_t te = read_start_tag(s, ne, out);
    if (te == npos) return Scan::NeedMore;
    if (s[te - 1] == '/') return Scan::Malformed;
    out.start_tag = slice(s, 1, te - 1);

    SmallStack<std::string_view, 8> open;
    open.push(kEventName);
    Captured* capture = nullptr;
    std::size_t capture_depth = 0;
    std::size_t pos = te + 1;
    for (;;) {
        const std::size_t lt = find_byte(s, '<', pos);
        if (lt == npos) return Scan::NeedMore;
        if (capture) capture->append(slice(s, pos, lt - pos));
        const std::string_view rest = slice(s, lt, s.size() - lt);
        if (rest.size() < 2) return Scan::NeedMore;
        if (rest[1] == '!') {
            if (rest.size() < kCdataOpen.size() && kCdataOpen.starts_with(rest)) return Scan::NeedMore;
            if (rest.starts_with(kCdataOpen)) {
                const std::size_t e = find_seq(s, "]]>", lt + kCdataOpen.size());
                if (e == npos) return Scan::NeedMore;
                if (capture) capture->append(slice(s, lt + kCdataOpen.size(), e - lt - kCdataOpen.size()));
                pos = e + 3;
            } else if (rest.size() < 4) {
                return Scan::NeedMore;
            } else if (rest.starts_with("<!--")) {
                const std::size_t e = find_seq(s, "-->", lt + 4);
                if (e == npos) return Scan::NeedMore;
                pos = e + 3;
            } else {
                const std::size_t e = s.find('>', lt + 2);
                if (e == npos) return Scan::NeedMore;
                pos = e + 1;
            }
            continue;
        }
        if (rest[1] == '?') {
            const std::size_t e = find_seq(s, "?>", lt + 2);
            if (e == npos) return Scan::NeedMore;
            pos = e + 2;
            continue;
        }
        if (rest[1] == '/') {
            const std::size_t e = find_byte(s, '>', lt + 2);
            if (e == npos) return Scan::NeedMore;
            std::string_view name = slice(s, lt + 2, e - lt - 2);
            while (!name.empty() && is_ws(name.back())) name.remove_suffix(1);
            if (!same(name, open.back())) return Scan::Malformed;
            open.pop();
            if (capture && open.size() < capture_depth) capture = nullptr;
            if (open.empty()) {
                out.end = e + 1;
                return Scan::Complete;
            }
            pos = e + 1;
            continue;
        }
        std::size_t e, n_end;
        if (rest.size() > 14 && std::memcmp(rest.data() + 1, "log4j:Message>", 14) == 0) {
            n_end = e = lt + 14;  // the message as games write it
        } else {
            e = find_tag_end(s, lt + 1);
            if (e == npos) return Scan::NeedMore;
            n_end = name_end(s, lt + 1);
        }
        const std::string_view name = slice(s, lt + 1, n_end - lt - 1);
        if (name.empty() || is(name, "log4j:Event")) return Scan::Malformed;  // events never nest
        const bool empty_element = s[e - 1] == '/';
        const bool is_message = open.size() == 1 && is(name, "log4j:Message");
        if (is_message || (open.size() == 1 && is(name, "log4j:Throwable"))) {
            auto& slot = is_message ? out.message : out.throwable;
            slot.emplace();  // the last one wins
            if (!empty_element) {
                capture = &*slot;
                capture_depth = 2;
            }
        }
        if (!empty_element) open.push(name);
        pos = e + 1;
    }
}

// Where input that starts like an event but cannot decode ends: its own
// self-closing tag, its end tag in any case, or the next real event start,
// whichever comes first; npos while none is visible.
std::size_t undecodable_end(std::string_view s) {
    const std::size_t te = find_tag_end(s, 1);
    if (te != npos && s[te - 1] == '/') return te + 1;
    std::size_t end = find_seq(s, kEventStart, 1);
    const std::size_t close = find_lowered(s, "</log4j:event", 1);
    if (close != npos && close < end) {
        const std::size_t gt = s.find('>', close);
        if (gt != npos) end = gt + 1;
    }
    return end;
}

bool all_ascii(std::string_view s) {
    unsigned char high = 0;
    for (char c : s) high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// Attribute values are trimmed of Unicode white space; most need no trimming.
std::string_view trim_value(std::string_view v) {
    auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !is_ws(c) && c != '\v'; };
    if (!v.empty() && plain(v.front()) && plain(v.back())) return v;
    return text::trim(v);
}

std::optional<std::string> utf8_error_text(std::string_view s) {
    if (all_ascii(s) || text::valid_utf8(s)) return std::nullopt;
    for (std::size_t i = 0; i < s.size();) {
        const auto piece = text::utf8_piece_at(s, i);
        if (!piece.valid) {
            if (i + piece.size == s.size() && static_cast<unsigned char>(s[i]) >= 0xC2 &&
                static_cast<unsigned char>(s[i]) <= 0xF4)
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            return "invalid utf-8 sequence of " + std::to_string(piece.size) + " bytes from index " + std::to_string(i);
        }
        i += piece.size;
    }
    return std::nullopt;
}

Result<std::string> unescape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size();) {
        if (v[i] != '&') {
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
                if (cp > 0x10FFFF) {
                    good = false;
                    break;
                }
            }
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

LogLevel parse_level(std::string_view trimmed) {
    if (trimmed.size() > 5 * 4) return LogLevel::Unrecognized;
    if (all_ascii(trimmed)) {
        if (trimmed.size() > 5) return LogLevel::Unrecognized;
        char upper[5];
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            const char c = trimmed[i];
            upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        return level_named(std::string_view(upper, trimmed.size()));
    }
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

Result<std::uint64_t> parse_timestamp(std::string_view t) {
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return error(ParserErrorKind::TimestampError, "invalid digit found in string");
    std::uint64_t v = 0;
    if (digits.size() <= 19) {  // below 10^19: no overflow to look for
        for (char c : digits) {
            if (c < '0' || c > '9') return error(ParserErrorKind::TimestampError, "invalid digit found in string");
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return v;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') return error(ParserErrorKind::TimestampError, "invalid digit found in string");
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return error(ParserErrorKind::TimestampError, "number too large to fit in target type");
        v = v * 10 + d;
    }
    return v;
}

enum class Attr { Logger, Timestamp, Level, Thread, Other };

Attr attr_named(std::string_view name) {
    switch (name.size()) {
        case 5: return is(name, "level") ? Attr::Level : Attr::Other;
        case 6: return is(name, "logger") ? Attr::Logger : is(name, "thread") ? Attr::Thread : Attr::Other;
        case 9: return is(name, "timestamp") ? Attr::Timestamp : Attr::Other;
        default: return Attr::Other;
    }
}

// The event's attributes, one at a time: duplicates refused, the four known
// ones decoded into the entry.
class AttributeReader {
public:
    explicit AttributeReader(LogEntry& entry) : entry_(entry) {}

    Result<void> take(std::string_view name, std::string_view raw) {
        if (seen_.any([name](std::string_view s) { return same(s, name); }))
            return error(ParserErrorKind::AttrError, "duplicated attribute `" + text::utf8_lossy(name) + "`");
        seen_.push(name);
        const Attr attr = attr_named(name);
        if (attr == Attr::Other) return {};
        // Most values hold no reference and are used in place.
        std::string unescaped;
        if (std::memchr(raw.data(), '&', raw.size())) unescaped = TRY(unescape(raw));
        const std::string_view trimmed = trim_value(unescaped.empty() ? raw : std::string_view(unescaped));
        switch (attr) {
            case Attr::Logger:
                if (trimmed.empty()) return error(ParserErrorKind::MissingAttribute, "logger");
                entry_.logger.assign(trimmed);
                have_logger_ = true;
                break;
            case Attr::Timestamp:
                if (trimmed.empty()) return error(ParserErrorKind::MissingAttribute, "timestamp");
                entry_.timestamp = TRY(parse_timestamp(trimmed));
                break;
            case Attr::Level: entry_.level = parse_level(trimmed); break;
            case Attr::Thread: entry_.thread.assign(trimmed); break;
            case Attr::Other: break;
        }
        return {};
    }
    bool have_logger() const { return have_logger_; }

private:
    LogEntry& entry_;
    bool have_logger_ = false;
    SmallStack<std::string_view, 8> seen_;
};

// Reads the attributes of a start tag again, naming the first fault in their syntax.
Result<void> read_attributes(std::string_view attrs, AttributeReader& reader) {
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
        TRY(reader.take(name, raw));
    }
}

// Fills `entry` (freshly made) from a complete event.
Result<void> decode(const EventScan& scan, LogEntry& entry) {
    AttributeReader reader(entry);
    if (scan.attributes_read) {
        for (std::size_t k = 0; k < scan.attribute_count; ++k)
            TRY(reader.take(scan.attributes[k].name, scan.attributes[k].raw));
    } else {
        TRY(read_attributes(scan.start_tag.substr(kEventName.size()), reader));
    }
    if (!reader.have_logger()) return error(ParserErrorKind::MissingAttribute, "logger");
    if (!scan.message) return error(ParserErrorKind::MissingAttribute, "message");
    const std::string_view message = scan.message->view();
    if (auto bad = utf8_error_text(message)) return error(ParserErrorKind::Utf8Error, *bad);
    entry.message.assign(message);
    if (scan.throwable) entry.throwable = text::utf8_lossy(scan.throwable->view());
    return {};
}

}  // namespace

std::string ParserError::display() const {
    switch (kind) {
        case ParserErrorKind::XmlError: return "XML parsing error: " + detail;
        case ParserErrorKind::TimestampError: return "Invalid timestamp: " + detail;
        case ParserErrorKind::MissingAttribute: return "Missing required attribute: " + detail;
        case ParserErrorKind::Utf8Error: return "UTF-8 decoding error: " + detail;
        case ParserErrorKind::AttrError: return "Attribute error: " + detail;
    }
    return detail;
}

std::string ParserError::debug() const {
    switch (kind) {
        case ParserErrorKind::XmlError: return "XmlError(" + detail + ")";
        case ParserErrorKind::TimestampError: return "TimestampError(" + detail + ")";
        case ParserErrorKind::MissingAttribute: return "MissingAttribute(\"" + detail + "\")";
        case ParserErrorKind::Utf8Error: return "Utf8Error(" + detail + ")";
        case ParserErrorKind::AttrError: return "AttrError(" + detail + ")";
    }
    return detail;
}

bool is_potential_log4j_start(std::string_view bytes) {
    if (bytes.empty() || bytes[0] != '<') return false;
    if (bytes.size() >= kEventStart.size() && std::memcmp(bytes.data(), "<log4j:Event", 12) == 0) return true;
    const std::size_t n = std::min(bytes.size(), kLoweredStart.size());
    for (std::size_t i = 1; i < n; ++i)
        if (lower_ascii(bytes[i]) != kLoweredStart[i]) return false;
    return true;
}

void LogParser::feed(std::string_view bytes) {
    if (head_ > 0 && head_ >= buf_.size() / 2) {
        buf_.erase(0, head_);
        head_ = 0;
    }
    buf_.append(bytes);
}

void LogParser::consume(std::size_t n) {
    head_ += n;
    if (head_ >= buf_.size()) {
        buf_.clear();
        head_ = 0;
    }
}

Result<std::optional<ParsedItem>> LogParser::parse_next() {
    for (;;) {
        const std::string_view s = view();
        if (s.empty()) return std::optional<ParsedItem>();
        std::size_t lead = 0;
        while (lead < s.size() && is_ws(s[lead])) ++lead;
        if (lead == s.size()) {
            // Kept for the text that follows (a line feed written on its own
            // ends the line before it), dropped before an event.
            if (lead > kMaxPendingEvent) consume(lead);
            return std::optional<ParsedItem>();
        }
        // White space before an event goes; before other text it is part of the text.
        if (lead > 0 && is_potential_log4j_start(s.substr(lead))) {
            if (s.size() - lead < kLoweredStart.size()) return std::optional<ParsedItem>(Incomplete{});
            consume(lead);
            continue;
        }

        if (is_potential_log4j_start(s)) {
            EventScan scan;
            const Scan result = scan_event(s, scan);
            if (result == Scan::Complete) {
                // Decoded in place: the entry is never moved on its way out.
                Result<std::optional<ParsedItem>> out(std::optional<ParsedItem>(std::in_place, std::in_place_type<LogEntry>));
                if (auto decoded = decode(scan, std::get<LogEntry>(**out)); !decoded.ok()) return std::move(decoded).error();
                consume(scan.end);
                return out;
            }
            std::size_t end = npos;
            if (result == Scan::Malformed) end = undecodable_end(s);
            if (end == npos && s.size() > kMaxPendingEvent) {
                end = find_seq(s, kEventStart, 1);
                if (end == npos) end = s.size();
            }
            if (end == npos) return std::optional<ParsedItem>(Incomplete{});
            Undecodable item{text::utf8_lossy(s.substr(0, end))};
            consume(end);
            return std::optional<ParsedItem>(std::move(item));
        }

        // Plain text, up to the first "<" that may start an event.
        std::size_t cut = s.size();
        for (std::size_t lt = s.find('<'); lt != npos; lt = s.find('<', lt + 1)) {
            if (is_potential_log4j_start(s.substr(lt))) {
                cut = lt;
                break;
            }
        }
        const std::string_view text = s.substr(0, cut);
        if (auto bad = utf8_error_text(text)) return error(ParserErrorKind::Utf8Error, *bad);
        const bool blank = all_ws(text);
        std::string out = blank ? std::string() : std::string(text);
        consume(cut);
        if (blank) {
            if (cut == s.size()) return std::optional<ParsedItem>();
            continue;
        }
        return std::optional<ParsedItem>(PlainText{std::move(out)});
    }
}

std::optional<Undecodable> LogParser::take_undecodable() {
    const std::string_view s = view();
    if (s.empty()) return std::nullopt;
    std::size_t end = s.size();
    if (is_potential_log4j_start(s)) {
        EventScan scan;
        if (scan_event(s, scan) != Scan::Complete) return std::nullopt;
        end = scan.end;
    } else {
        for (std::size_t lt = s.find('<', 1); lt != npos; lt = s.find('<', lt + 1))
            if (is_potential_log4j_start(s.substr(lt))) {
                end = lt;
                break;
            }
    }
    Undecodable item{text::utf8_lossy(s.substr(0, end))};
    consume(end);
    return item;
}

}  // namespace tarnel::parsing::log

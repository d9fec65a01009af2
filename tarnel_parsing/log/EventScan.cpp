#include "tarnel_parsing/log/EventScan.hpp"

namespace tarnel::parsing::log::detail {
namespace {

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

// Bytes that end a tag's name: white space, '/' and '>'.
constexpr std::array<bool, 256> kTagNameStops = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view(" \t\n\f\r/>")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

std::size_t name_end(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && !kTagNameStops[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

// The end of an attribute's name from `i`: the first of `kNameStops`. Sixteen
// bytes compared at once where the processor has SSE2 and they are there (a
// name's length varies from one attribute to the next, which a loop over its
// bytes leaves the processor guessing at), else byte by byte.
std::size_t attribute_name_end(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        auto is = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const __m128i space = _mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(_mm_or_si128(is('\n'), is('\f')), is('\r')));
        const __m128i marks = _mm_or_si128(_mm_or_si128(is('='), is('>')), _mm_or_si128(_mm_or_si128(is('/'), is('"')), is('\'')));
        const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(space, marks)));
        if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(stops));
    }
#endif
    while (i < s.size() && !kNameStops[static_cast<unsigned char>(s[i])]) ++i;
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
        i = attribute_name_end(s, i);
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

// The body of an event as games write it, from `pos` (past the start tag):
// white space, the message as one CDATA section, white space, the end tag.
// Its end, with the message's text in `message`; npos for any other body (or
// one not all there yet), which the general reading then takes, giving the
// same scan.
std::size_t usual_body_end(std::string_view s, std::size_t pos, std::string_view& message) {
    constexpr std::string_view kOpen = "<log4j:Message><![CDATA[";
    constexpr std::string_view kClose = "]]></log4j:Message>";
    constexpr std::string_view kEnd = "</log4j:Event>";
    auto at = [&s](std::size_t i, std::string_view lit) {
        return s.size() - i >= lit.size() && std::memcmp(s.data() + i, lit.data(), lit.size()) == 0;
    };
    while (pos < s.size() && is_ws(s[pos])) ++pos;
    if (!at(pos, kOpen)) return npos;
    const std::size_t text = pos + kOpen.size();
    const std::size_t cdata_end = find_seq(s, "]]>", text);
    if (cdata_end == npos || !at(cdata_end, kClose)) return npos;
    pos = cdata_end + kClose.size();
    while (pos < s.size() && is_ws(s[pos])) ++pos;
    if (!at(pos, kEnd)) return npos;
    message = slice(s, text, cdata_end - text);
    return pos + kEnd.size();
}

}  // namespace

Scan scan_event(std::string_view s, EventScan& out) {
    // The name as games write it, then its end as any other.
    const bool usual = s.size() > 12 && std::memcmp(s.data() + 1, "log4j:Event", 11) == 0 &&
                       kTagNameStops[static_cast<unsigned char>(s[12])];
    const std::size_t ne = usual ? 12 : name_end(s, 1);
    if (ne >= s.size()) return Scan::NeedMore;
    if (!is(slice(s, 1, ne - 1), "log4j:Event")) return Scan::Malformed;
    const std::size_t te = read_start_tag(s, ne, out);
    if (te == npos) return Scan::NeedMore;
    if (s[te - 1] == '/') return Scan::Malformed;
    out.start_tag = slice(s, 1, te - 1);

    std::string_view message;
    if (const std::size_t end = usual_body_end(s, te + 1, message); end != npos) {
        out.message.emplace();
        out.message->append(message);
        out.end = end;
        return Scan::Complete;
    }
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

}  // namespace tarnel::parsing::log::detail

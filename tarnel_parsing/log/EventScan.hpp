#pragma once
// Internal to the log parser: the byte-level scan of one log4j event (where it
// ends, its start tag's attributes, the raw text of its message and throwable
// children) and the small helpers the scan and the decoding share.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnel::parsing::log::detail {

inline constexpr std::string_view kEventName = "log4j:Event";
inline constexpr std::string_view kEventStart = "<log4j:Event";
inline constexpr std::string_view kLoweredStart = "<log4j:event";
inline constexpr std::string_view kCdataOpen = "<![CDATA[";
inline constexpr std::size_t npos = std::string_view::npos;

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `s[from, from + n)`, with the bounds already known to hold (no check, no throw).
inline std::string_view slice(std::string_view s, std::size_t from, std::size_t n) { return {s.data() + from, n}; }

// The first `c` at or after `from`: the next 16 bytes are looked at in place
// (the distance is short more often than not), the rest through memchr.
inline std::size_t find_byte(std::string_view s, char c, std::size_t from) {
    const std::size_t near = std::min(s.size(), from + 16);
#if defined(__SSE2__)
    if (near - from == 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
        if (hits != 0) return from + static_cast<std::size_t>(__builtin_ctz(hits));
    } else
#endif
    {
        for (std::size_t i = from; i < near; ++i)
            if (s[i] == c) return i;
    }
    if (near >= s.size()) return npos;
    const void* hit = std::memchr(s.data() + near, c, s.size() - near);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

// Bytes that end an attribute name: white space, '=', '>', '/' and quotes.
inline constexpr std::array<bool, 256> kNameStops = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view(" \t\n\f\r=>/\"'")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// `s` equals the literal `lit`; the size is known when compiling, so the
// comparison is a few loads rather than a call.
template <std::size_t N>
inline bool is(std::string_view s, const char (&lit)[N]) {
    return s.size() == N - 1 && std::memcmp(s.data(), lit, N - 1) == 0;
}

// `a == b` for the short names of tags and attributes, without a call: up to
// 16 bytes as two eight-byte loads that may overlap.
inline bool same(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8 && n <= 16) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 8);
        std::memcpy(&b0, b.data(), 8);
        std::memcpy(&a1, a.data() + n - 8, 8);
        std::memcpy(&b1, b.data() + n - 8, 8);
        return a0 == b0 && a1 == b1;
    }
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The first `needle` (two or three bytes, say) at or after `from`: memchr on
// its first byte, then the rest compared.
inline std::size_t find_seq(std::string_view s, std::string_view needle, std::size_t from) {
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
    // Whether the text was gathered from several pieces (and lives here, not in the scanned bytes).
    bool joined() const { return joined_.has_value(); }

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

// Reads an event from the front of `s` (which starts with "<") into `out`,
// counting nesting; collects the raw text of the message and throwable children.
Scan scan_event(std::string_view s, EventScan& out);

// Where input that starts like an event but cannot decode ends: its own
// self-closing tag, its end tag in any case, or the next real event start,
// whichever comes first; npos while none is visible.
std::size_t undecodable_end(std::string_view s);

}  // namespace tarnel::parsing::log::detail

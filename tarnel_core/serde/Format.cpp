#include "tarnel_core/serde/Format.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::serde {
namespace {

// Lays out a shortest-digits value (`digits` × 10^(exp10 - len + 1)) with
// ryu's rules: plain decimals for exponents -5 < kk <= 16, scientific otherwise.
std::string layout(bool negative, std::string_view digits, int exp10) {
    std::string out;
    if (negative) out += '-';
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
    const int k = kk - length;
    if (k >= 0 && kk <= 16) {
        out.append(digits);
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits.substr(0, static_cast<size_t>(kk)));
        out += '.';
        out.append(digits.substr(static_cast<size_t>(kk)));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out.append(digits);
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits.substr(1));
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

template <class F>
std::string format_float(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(r.ptr - buf));  // "-1.2345e+20"
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    std::string_view ex = text.substr(e + 1);
    if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exp10);
    // to_chars writes 0 as "0e+00": a single zero digit.
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return layout(negative, digits, exp10);
}

}  // namespace

std::string format_f64(double v) { return format_float(v); }
std::string format_f32(float v) { return format_float(v); }

namespace {

// The first '"', '\\' or control byte of `s` at or after `i`, eight bytes at a time.
std::size_t next_special(std::string_view s, std::size_t i) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; s.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, sizeof w);
            if (const std::uint64_t stop = string_stops(w); stop != 0)
                return i + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
        }
    }
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c < 0x20) return i;
    }
    return s.size();
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    if (!text::valid_utf8(s)) {
        append_valid_json_string(out, text::utf8_lossy(s));
        return;
    }
    append_valid_json_string(out, s);
}

void append_valid_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t run = 0;;) {
        const std::size_t i = next_special(s, run);
        out.append(s.data() + run, i - run);
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(u, sizeof u);
            }
        }
        run = i + 1;
    }
    out += '"';
}

}  // namespace tarnel::serde

// The lexical part of TextDecoder: numbers, strings, escapes, literal words and
// the positions of syntax errors.

#include "tarnel_core/serde/TextDecoder.hpp"

#include "tarnel_core/serde/Format.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include "tarnel_core/text/Url.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::serde {
namespace {

using Code = TextDecoder::Code;

// The message and category for a code. Codes for input that ends too early get Eof, the others
// Syntax, so that a caller can tell text that was cut short from text that is wrong.
std::pair<std::string_view, ErrorCategory> describe(Code c) {
    using C = ErrorCategory;
    switch (c) {
        case Code::EofWhileParsingList: return {"EOF while parsing a list", C::Eof};
        case Code::EofWhileParsingObject: return {"EOF while parsing an object", C::Eof};
        case Code::EofWhileParsingString: return {"EOF while parsing a string", C::Eof};
        case Code::EofWhileParsingValue: return {"EOF while parsing a value", C::Eof};
        case Code::ExpectedColon: return {"expected `:`", C::Syntax};
        case Code::ExpectedListCommaOrEnd: return {"expected `,` or `]`", C::Syntax};
        case Code::ExpectedObjectCommaOrEnd: return {"expected `,` or `}`", C::Syntax};
        case Code::ExpectedSomeIdent: return {"expected ident", C::Syntax};
        case Code::ExpectedSomeValue: return {"expected value", C::Syntax};
        case Code::InvalidEscape: return {"invalid escape", C::Syntax};
        case Code::InvalidNumber: return {"invalid number", C::Syntax};
        case Code::NumberOutOfRange: return {"number out of range", C::Syntax};
        case Code::InvalidUnicodeCodePoint: return {"invalid unicode code point", C::Syntax};
        case Code::ControlCharacterWhileParsingString:
            return {"control character (\\u0000-\\u001F) found while parsing a string", C::Syntax};
        case Code::KeyMustBeAString: return {"key must be a string", C::Syntax};
        case Code::LoneLeadingSurrogateInHexEscape: return {"lone leading surrogate in hex escape", C::Syntax};
        case Code::TrailingComma: return {"trailing comma", C::Syntax};
        case Code::TrailingCharacters: return {"trailing characters", C::Syntax};
        case Code::UnexpectedEndOfHexEscape: return {"unexpected end of hex escape", C::Syntax};
        case Code::RecursionLimitExceeded: return {"recursion limit exceeded", C::Syntax};
    }
    return {"invalid input", C::Syntax};
}

// Takes an int, so that the -1 which peek() and next_char() give at the end of the text is simply
// no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Whether a decimal token that from_chars found out of range is too large
// (rather than too small) for a double.
bool overflows(std::string_view tok) {
    // The size of the number decides, so the sign is dropped first.
    if (!tok.empty() && tok[0] == '-') tok.remove_prefix(1);
    size_t i = 0;
    // Integer digits count from the first nonzero one. Zeros after the point count only while no
    // nonzero digit has been seen, since they push the leading digit further down.
    long int_digits = 0, frac_zeros = 0;
    bool seen_nonzero = false;
    for (; i < tok.size() && is_digit(tok[i]); ++i) {
        if (tok[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++int_digits;
    }
    if (i < tok.size() && tok[i] == '.') {
        for (++i; i < tok.size() && is_digit(tok[i]); ++i) {
            if (!seen_nonzero && tok[i] == '0') ++frac_zeros;
            else seen_nonzero = true;
        }
    }
    long exp = 0;
    if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) neg = tok[i++] == '-';
        // The cap keeps an exponent of any length from overflowing a long; at 100000 it is already
        // far beyond a double's range of about 308.
        for (; i < tok.size() && is_digit(tok[i]); ++i) exp = std::min(exp * 10 + (tok[i] - '0'), 100000L);
        if (neg) exp = -exp;
    }
    // The power of ten of the leading digit. "1e400" has one integer digit and gives 0 + 400, too
    // large; "0.001e-400" has two fraction zeros and gives -400 - 2 - 1 = -403, too small. The
    // sign is enough because the token is already known to be out of range.
    const long magnitude = int_digits > 0 ? int_digits - 1 + exp : exp - frac_zeros - 1;
    return magnitude > 0;
}

}  // namespace

// Fills in the error and returns false, so that callers can return its result directly. `index` is
// the number of bytes consumed, the offending one included. The position is counted from the start
// of the text, a cost paid only on failure.
bool TextDecoder::error_at(std::size_t index, Code c) {
    auto [text, category] = describe(c);
    std::size_t line = 1, column = 0;
    for (std::size_t k = 0; k < index; ++k) {
        if (s_[k] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    err_->message = std::string(text);
    err_->category = category;
    err_->line = line;
    err_->column = column;
    return false;
}

// Matches the letters that must come next, one by one. With "rue" expected, input ending after
// "ru" is an Eof error, while "rux" is a Syntax error placed after the x. What follows the last
// letter is not looked at here.
bool TextDecoder::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        const int c = next_char();
        if (c == -1) return error(Code::EofWhileParsingValue);
        if (c != static_cast<unsigned char>(expected)) return error(Code::ExpectedSomeIdent);
    }
    return true;
}

// `start` is where the number began ('-' included); the sign, if any, is eaten.
bool TextDecoder::parse_integer(bool positive, std::size_t start, Number& out) {
    const int c = next_char();
    if (c == -1) return error(Code::EofWhileParsingValue);
    if (c == '0') {
        // JSON allows no leading zeros. The second digit is only peeked at, so peek_error counts
        // it in: "01" fails at column 2.
        if (is_digit(peek())) return peek_error(Code::InvalidNumber);
        return parse_number_token(positive, start, out);
    }
    if (!is_digit(c)) return error(Code::InvalidNumber);
    while (is_digit(peek())) eat();
    return parse_number_token(positive, start, out);
}

// Continues after the integer part, whose digits are already eaten. The grammar is checked by
// hand, because from_chars alone would stop at a malformed tail instead of reporting it. Without a
// fraction or exponent the token stays an integer if it fits, otherwise it becomes a double.
bool TextDecoder::parse_number_token(bool positive, std::size_t start, Number& out) {
    bool is_float = false;
    if (peek() == '.') {
        eat();
        bool any = false;
        while (is_digit(peek())) {
            eat();
            any = true;
        }
        // At least one digit must follow the point: "1." at the end of the text is an Eof error,
        // "1.x" an invalid number at column 3.
        if (!any) return peek_error(peek() == -1 ? Code::EofWhileParsingValue : Code::InvalidNumber);
        is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        const int c = next_char();
        if (c == -1) return error(Code::EofWhileParsingValue);
        if (!is_digit(c)) return error(Code::InvalidNumber);
        while (is_digit(peek())) eat();
        is_float = true;
    }
    const std::string_view tok = s_.substr(start, i_ - start);
    if (!is_float) {
        // from_chars takes no minus sign for an unsigned type, so the magnitude is read alone and
        // negated below.
        const std::string_view digits = positive ? tok : tok.substr(1);
        std::uint64_t sig = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), sig);
        // An integer above the unsigned 64-bit maximum fails here and goes on to the double:
        // 18446744073709551616 is read as about 1.8e19.
        if (r.ec == std::errc()) {
            if (positive) {
                out.kind = Number::U64;
                out.u = sig;
                return true;
            }
            // serde_json: "-0" and values below i64::MIN become floats.
            const auto neg = static_cast<std::int64_t>(0 - sig);
            // The wrapped negation is negative just for magnitudes from 1 to 2^63. For 2^63 it
            // gives the lowest i64; for 2^63 + 1 it wraps to a positive value and the token
            // becomes a double.
            if (sig != 0 && neg < 0) {
                out.kind = Number::I64;
                out.i = neg;
                return true;
            }
        }
    }
    double f = 0;
    auto r = std::from_chars(tok.data(), tok.data() + tok.size(), f);
    // from_chars leaves f unset for overflow and underflow alike. The first is an error, the
    // second becomes a zero that keeps the sign: "-1e-400" gives -0.0.
    if (r.ec == std::errc::result_out_of_range) {
        if (overflows(tok)) return error(Code::NumberOutOfRange);
        f = positive ? 0.0 : -0.0;
    }
    out.kind = Number::F64;
    out.f = f;
    return true;
}

bool TextDecoder::decode_hex_escape(std::uint16_t& out) {
    // With fewer than four bytes left the text ends within the escape, and the error is placed at
    // its very end.
    if (s_.size() - i_ < 4) {
        i_ = s_.size();
        return error(Code::EofWhileParsingString);
    }
    bool ok = true;
    std::uint16_t v = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = text::hex_value(s_[i_ + k]);
        if (h < 0) ok = false;
        v = static_cast<std::uint16_t>(v * 16 + (h < 0 ? 0 : h));
    }
    // All four bytes are consumed even when one is no hex digit, so that the error stands after
    // the whole group.
    i_ += 4;
    if (!ok) return error(Code::InvalidEscape);
    out = v;
    return true;
}

bool TextDecoder::parse_unicode_escape(std::string& out) {
    std::uint16_t n = 0;
    if (!decode_hex_escape(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
    if (n < 0xD800 || n > 0xDBFF) {
        text::append_utf8(out, n);
        return true;
    }
    for (char expected : {'\\', 'u'}) {
        const int c = peek();
        if (c == -1) return error(Code::EofWhileParsingString);
        eat();
        if (c != expected) return error(Code::UnexpectedEndOfHexEscape);
    }
    std::uint16_t n2 = 0;
    if (!decode_hex_escape(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
    // Each half carries ten bits. For D83D and DE00: 0x3D shifted by ten is 0xF400, plus 0x200 is
    // 0xF600, plus 0x10000 is U+1F600.
    text::append_utf8(out, ((static_cast<char32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
}

bool TextDecoder::parse_escape(std::string& out) {
    const int c = next_char();
    switch (c) {
        case -1: return error(Code::EofWhileParsingString);
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': return parse_unicode_escape(out);
        default: return error(Code::InvalidEscape);
    }
}

// Copies whole runs of plain bytes and stops only at a quote, a backslash or a control character.
// On success the position is past the closing quote; on failure `out` may hold part of the string.
bool TextDecoder::parse_str(std::string& out) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    out.clear();
    // The bytes seen, or-ed: without a byte >= 0x80 and without escapes the
    // text is ASCII and needs no UTF-8 check.
    std::uint64_t seen = 0;
    bool escaped = false;
    const std::size_t n = s_.size();
    for (;;) {
        const std::size_t start = i_;
        while (i_ < n) {
            if (n - i_ >= sizeof(std::uint64_t)) {
                // Eight bytes at a time while none is a quote, a backslash or a control character.
                std::uint64_t w;
                // memcpy, because the position need not be aligned for a 64-bit read.
                std::memcpy(&w, s_.data() + i_, sizeof w);
                const std::uint64_t stop = string_stops(w);
                if (stop == 0) {
                    seen |= w;
                    i_ += sizeof w;
                    continue;
                }
                if constexpr (std::endian::native == std::endian::little) {
                    // Step to the first stop at once.
                    const auto k = static_cast<unsigned>(std::countr_zero(stop)) / 8;
                    // Only the k bytes before the stop count. Those after it may lie beyond the
                    // closing quote and would force a needless UTF-8 check.
                    if (k > 0) seen |= w & ((std::uint64_t{1} << (8 * k)) - 1);
                    i_ += k;
                    break;
                }
            }
            // Byte by byte for the last bytes of the text, and on big-endian machines up to the
            // stop within the word.
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            seen |= c;
            ++i_;
        }
        if (i_ == n) return error(Code::EofWhileParsingString);
        out.append(s_.substr(start, i_ - start));
        const char c = s_[i_++];
        if (c == '"') {
            // Checked once over the whole decoded string, so the error is placed after the closing
            // quote.
            if ((escaped || (seen & kHigh) != 0) && !text::valid_utf8(out))
                return error(Code::InvalidUnicodeCodePoint);
            return true;
        }
        if (c != '\\') return error(Code::ControlCharacterWhileParsingString);
        escaped = true;
        if (!parse_escape(out)) return false;
    }
}

}  // namespace tarnel::serde

#include "tarnel_core/text/ForeignText.hpp"

#include <algorithm>
#include <cstring>

#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::text {
namespace {

Error refused(std::string_view form) {
    return Error::msg("the text is " + std::string(form) + ", which is not read: save it as UTF-8");
}

// Without a mark: the first code units (up to 32) of a UTF-16 text of ASCII
// characters have a NUL byte on one side and none on the other. Three in four
// are enough, for a few characters past U+00FF; a text of other bytes that
// holds NULs (a binary file) rarely has them so.
std::optional<std::string_view> unmarked_utf16(std::string_view bytes) {
    const std::size_t units = std::min<std::size_t>(bytes.size() / 2, 32);
    if (units == 0) return std::nullopt;
    std::size_t little = 0, big = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const bool first_nul = bytes[2 * i] == '\0', second_nul = bytes[2 * i + 1] == '\0';
        if (!first_nul && second_nul) ++little;
        if (first_nul && !second_nul) ++big;
    }
    if (little * 4 >= units * 3) return "UTF-16 (little-endian)";
    if (big * 4 >= units * 3) return "UTF-16 (big-endian)";
    return std::nullopt;
}

}  // namespace

Result<MarkedBytes> split_byte_order_mark(std::string_view bytes) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) return MarkedBytes{bytes.substr(kUtf8ByteOrderMark.size()), true};
    // UTF-32's little-endian mark begins with UTF-16's: test it first.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return refused("UTF-32 (little-endian)");
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return refused("UTF-32 (big-endian)");
    if (bytes.starts_with("\xFF\xFE")) return refused("UTF-16 (little-endian)");
    if (bytes.starts_with("\xFE\xFF")) return refused("UTF-16 (big-endian)");
    if (auto form = unmarked_utf16(bytes)) return refused(*form);
    return MarkedBytes{bytes, false};
}

Result<ForeignText> decode_foreign_text(std::string_view bytes) {
    const MarkedBytes marked = TRY(split_byte_order_mark(bytes));
    const std::string_view body = marked.body;
    if (valid_utf8(body)) return ForeignText{std::string(body), {Charset::Utf8, marked.byte_order_mark}};
    ForeignText out{{}, {Charset::Latin1, marked.byte_order_mark}};
    out.text.reserve(body.size() + body.size() / 8);
    for (const char c : body) append_utf8(out.text, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> encode_foreign_text(std::string_view text, TextEncoding encoding) {
    std::string out(encoding.byte_order_mark ? kUtf8ByteOrderMark : std::string_view());
    if (encoding.charset == Charset::Utf8) return out.append(text);
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Piece piece = utf8_piece_at(text, i);
        if (!piece.valid || piece.code_point > 0xFF) return std::nullopt;
        out += static_cast<char>(piece.code_point);
        i += piece.size;
    }
    return out;
}

std::string_view first_line_break(std::string_view text) {
    // Two memchr passes instead of a search for either byte, one byte at a time.
    const void* lf = std::memchr(text.data(), '\n', text.size());
    const auto before_lf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    const void* cr = std::memchr(text.data(), '\r', before_lf);
    if (!cr) return "\n";
    const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace tarnel::text

#include "tarnel_core/text/ForeignText.hpp"

#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::text {

ForeignText decode_foreign_text(std::string_view bytes) {
    if (valid_utf8(bytes)) return {std::string(bytes), Charset::Utf8};
    ForeignText out{{}, Charset::Latin1};
    out.text.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) append_utf8(out.text, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> encode_foreign_text(std::string_view text, Charset charset) {
    if (charset == Charset::Utf8) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Piece piece = utf8_piece_at(text, i);
        if (!piece.valid || piece.code_point > 0xFF) return std::nullopt;
        out += static_cast<char>(piece.code_point);
        i += piece.size;
    }
    return out;
}

std::string_view first_line_break(std::string_view text) {
    const auto at = text.find_first_of("\r\n");
    if (at == std::string_view::npos || text[at] == '\n') return "\n";
    return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace tarnel::text

#include "tarnel_core/text/Lowercase.hpp"

#include <utf8proc.h>

#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::text {
namespace {

bool is_cased_letter(char32_t c) {
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT;
}

}  // namespace

std::string lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto piece = utf8_piece_at(text, i);
        if (!piece.valid) {
            out.append(text.substr(i, piece.size));
            i += piece.size;
            continue;
        }
        const char32_t c = piece.code_point;
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else if (c == 0x130) {  // İ: i with a combining dot above
            out += "i\xCC\x87";
        } else if (c == 0x3A3) {  // Σ: final form at the end of a word
            bool after_letter = false;
            for (std::size_t j = i; j > 0;) {
                --j;
                if ((static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) continue;
                after_letter = is_cased_letter(utf8_piece_at(text, j).code_point);
                break;
            }
            const std::size_t next = i + piece.size;
            const bool before_letter = next < text.size() && is_cased_letter(utf8_piece_at(text, next).code_point);
            append_utf8(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
        i += piece.size;
    }
    return out;
}

}  // namespace tarnel::text

#include "tarnel_core/text/Trim.hpp"

#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::text {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const auto piece = utf8_piece_at(s, start);
        if (!piece.valid || !is_white_space(piece.code_point)) break;
        start += piece.size;
    }
    std::size_t end = start, last_kept = start;
    while (end < s.size()) {
        const auto piece = utf8_piece_at(s, end);
        end += piece.size;
        if (!piece.valid || !is_white_space(piece.code_point)) last_kept = end;
    }
    return s.substr(start, last_kept - start);
}

std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace tarnel::text

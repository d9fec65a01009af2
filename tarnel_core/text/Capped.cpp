/*
 * Shortens a long text to its head and tail, with a note between them that counts the bytes left
 * out.
 */
#include "tarnel_core/text/Capped.hpp"

namespace tarnel::text {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string capped(std::string_view text, std::size_t max) {
    if (text.size() <= max) return std::string(text);
    // A sequence is at most 4 bytes: a cut moves by at most 3.
    std::size_t head = max / 2;
    for (std::size_t i = 0; i < 3 && head > 0 && continuation(text[head]); ++i) --head;
    // The tail gets the odd byte: a cap of 5 keeps 2 in front and 3 behind.
    std::size_t tail = text.size() - (max - max / 2);
    for (std::size_t i = 0; i < 3 && tail < text.size() && continuation(text[tail]); ++i) ++tail;
    std::string out;
    // The note takes 23 bytes plus the digits of the count.
    out.reserve(max + 40);
    out.append(text.substr(0, head));
    out += "\xE2\x80\xA6[";
    out += std::to_string(tail - head);
    out += " bytes left out]\xE2\x80\xA6";
    out.append(text.substr(tail));
    return out;
}

}  // namespace tarnel::text

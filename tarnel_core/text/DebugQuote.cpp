#include "tarnel_core/text/DebugQuote.hpp"

#include "tarnel_core/text/Hex.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::text {
namespace {

enum class IllFormed { Replace, ShowBytes };

void append_escaped(std::string& out, char ch) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static constexpr char kDigits[] = "0123456789abcdef";
                out += "\\u{";
                if (c >> 4) out += kDigits[c >> 4];
                out += kDigits[c & 15];
                out += '}';
            } else {
                out += ch;
            }
    }
}

// Printable ASCII other than the two escaped characters: copied as it is.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

std::string quote(std::string_view s, IllFormed ill_formed) {
    std::string out = "\"";
    out.reserve(s.size() + 2);
    const char* const data = s.data();
    const std::size_t size = s.size();
    for (std::size_t i = 0; i < size;) {
        // A run of plain characters goes in at once: most text is one.
        std::size_t run = i;
        while (run < size && plain(static_cast<unsigned char>(data[run]))) ++run;
        out.append(data + i, run - i);
        i = run;
        if (i == size) break;
        const auto piece = utf8_piece_at(s, i);
        const std::string_view bytes(data + i, piece.size);
        i += piece.size;
        if (!piece.valid) {
            if (ill_formed == IllFormed::Replace) out += "\xEF\xBF\xBD";
            else for (char ch : bytes) out += "\\x" + hex_encode(std::string_view(&ch, 1));
        } else if (piece.size > 1) {
            out += bytes;  // a character past ASCII needs no escape
        } else {
            append_escaped(out, bytes[0]);
        }
    }
    return out + "\"";
}

}  // namespace

std::string debug_quote(std::string_view s) { return quote(s, IllFormed::Replace); }

std::string debug_quote_os(std::string_view s) { return quote(s, IllFormed::ShowBytes); }

std::string debug_quote_opt(const std::optional<std::string>& s) {
    return s ? "Some(" + debug_quote(*s) + ")" : "None";
}

}  // namespace tarnel::text

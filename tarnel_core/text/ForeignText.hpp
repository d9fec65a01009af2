#pragma once
// Text files of other programs (a game server's settings), read in the
// charset they are in and written back in it, as the game server itself reads
// them: UTF-8 when the bytes are well-formed UTF-8, otherwise ISO-8859-1 (each
// byte one character, U+0000 to U+00FF), so one stray byte of an old editor
// does not make the whole file unreadable. A UTF-8 byte-order mark at the
// start (an editor's, EF BB BF) is no part of the text, and a rewrite puts it
// back. Text in UTF-16 or UTF-32 is refused rather than read as characters
// with NULs between them.

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::text {

enum class Charset { Utf8, Latin1 };

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The form of a file's bytes that a rewrite gives back.
struct TextEncoding {
    Charset charset = Charset::Utf8;
    bool byte_order_mark = false;  // the bytes began with kUtf8ByteOrderMark
    bool operator==(const TextEncoding&) const = default;
};

struct ForeignText {
    std::string text;  // UTF-8, without the byte-order mark
    TextEncoding encoding;
};

// The bytes after a UTF-8 byte-order mark, and whether there was one.
struct MarkedBytes {
    std::string_view body;
    bool byte_order_mark = false;
};

// Splits off a UTF-8 byte-order mark. Refuses UTF-16 and UTF-32: a mark of
// theirs (FF FE, FE FF, FF FE 00 00, 00 00 FE FF), or, without one, a start
// whose code units have their NUL byte on the same side, as ASCII in UTF-16
// has ("the text is UTF-16 (little-endian), which is not read: save it as UTF-8").
Result<MarkedBytes> split_byte_order_mark(std::string_view bytes);

// split_byte_order_mark, then the body in its charset.
Result<ForeignText> decode_foreign_text(std::string_view bytes);
// `text` (UTF-8) in `encoding`: the bytes `decode_foreign_text` read it from,
// the mark included. None when a character has no ISO-8859-1 form.
std::optional<std::string> encode_foreign_text(std::string_view text, TextEncoding encoding);

// The first line break of `text`: "\r\n", "\n" or "\r"; "\n" when there is none.
std::string_view first_line_break(std::string_view text);

}  // namespace tarnel::text

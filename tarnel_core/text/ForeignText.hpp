#pragma once
// Text files of other programs (a game server's settings), read in the
// charset they are in and written back in it, as the game server itself reads
// them: UTF-8 when the bytes are well-formed UTF-8, otherwise ISO-8859-1 (each
// byte one character, U+0000 to U+00FF), so one stray byte of an old editor
// does not make the whole file unreadable.

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::text {

enum class Charset { Utf8, Latin1 };

struct ForeignText {
    std::string text;  // UTF-8
    Charset charset = Charset::Utf8;
};

ForeignText decode_foreign_text(std::string_view bytes);
// `text` (UTF-8) in `charset`: the bytes `decode_foreign_text` read it from.
// None when a character has no ISO-8859-1 form.
std::optional<std::string> encode_foreign_text(std::string_view text, Charset charset);

// The first line break of `text`: "\r\n", "\n" or "\r"; "\n" when there is none.
std::string_view first_line_break(std::string_view text);

}  // namespace tarnel::text

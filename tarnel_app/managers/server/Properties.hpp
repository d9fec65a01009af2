#pragma once
// server.properties, the game server's settings file, in the Java properties
// format the game reads and writes: comment lines start with "#" or "!", a key
// ends at the first unescaped "=", ":" or blank, a line ending in an odd
// number of backslashes continues on the next one, and keys and values carry
// backslash escapes (\t \n \r \f, \uXXXX, a backslash before any other
// character stands for that character). The maps hold the unescaped texts;
// whatever is written is escaped the way the game escapes it, with every
// character outside printable ASCII as \uXXXX, so the file reads the same in
// any charset the game may use.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/text/ForeignText.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

// Key to value, keys in byte order.
using PropertyMap = std::map<std::string, std::string>;

// Whether a new file for `game_version` gets "max-tick-time=-1": the first two
// "."-separated parts are unsigned 32-bit numbers (an optional "+", digits),
// the first 1 and the second below 14.
bool wants_max_tick_time(std::string_view game_version);

// A new file: "#Minecraft server properties", then the service's keys in key order.
std::string generate_properties(std::int32_t port, std::string_view motd, std::int32_t max_players, bool online_mode,
                                std::string_view game_version);

// Every property of `content` (LF, CRLF or CR line ends); a later key replaces
// an earlier one. A property whose key or value holds a NUL (a damaged line, a
// binary file) is left out, so that it reads as missing, and counted in
// `damaged` when one is given; an edit of its key still replaces its line.
PropertyMap parse_properties(std::string_view content, std::size_t* damaged = nullptr);

// `content` with each property whose key is in `changes` replaced in place by
// the new value (both lines of a repeated key), the keys not met appended in
// key order, every other line (comments included) kept as written; a line
// whose value already equals the change keeps its own spelling and escapes.
// Every kept line keeps its line break (LF, CRLF or CR), a replaced line the
// break of the line it replaces; appended lines end with the text's first
// break (LF when it has none). Without a change, nothing differs (an empty
// text becomes one line break).
std::string update_properties(std::string_view content, const PropertyMap& changes);

// The escaped forms of one key and one value.
std::string escape_property_key(std::string_view key);
std::string escape_property_value(std::string_view value);
// The unescaped text of one raw key or value.
std::string unescape_property(std::string_view raw);

// A NUL in a key or a value ("Property keys and values cannot contain NUL
// characters") or a line break in a key ("Property keys cannot contain line
// breaks"). Line breaks in values are written escaped, so they slip in no other setting.
Result<void> check_property(std::string_view key, std::string_view value);

// The text of a properties file of the game server (server.properties,
// eula.txt) in the charset it is in: UTF-8, or ISO-8859-1 when it is not
// valid UTF-8, without a UTF-8 byte-order mark, UTF-16 and UTF-32 refused
// (text::decode_foreign_text). Only a regular file of at most
// kMaxServerFileBytes is read: a symbolic link (which the atomic replacement
// of an edit would not follow), a directory or a named pipe in its place is
// refused, and so is a larger file. Blocking.
Result<text::ForeignText> read_properties_text_blocking(const std::filesystem::path& path);
// Applies `changes` to such a file (update_properties) and replaces it
// atomically with the result in the form it was read in (charset and
// byte-order mark); a missing file becomes `when_missing`. A file that cannot
// be read fails with "Failed to read server.properties" over the cause, and a
// result larger than kMaxServerFileBytes is refused (check_server_file_size);
// either way the file is kept. Blocking.
Result<void> edit_properties_blocking(const std::filesystem::path& path, const PropertyMap& changes,
                                      std::string_view when_missing);

// The properties of the file at `path`; an empty map when it cannot be found.
// "Failed to read server.properties" over the cause; damaged properties are
// left out with a warning in the log.
rt::Task<Result<PropertyMap>> read_properties(std::filesystem::path path);
// Replaces the file atomically (the folder must exist). "Failed to write server.properties".
rt::Task<Result<void>> write_properties(std::filesystem::path path, std::string content);

}  // namespace tarnel::server

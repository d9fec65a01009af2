/*
 * Reads, edits and writes Java properties text in layers. Text is cut into natural lines, these
 * are joined into logical lines, and a logical line that is neither blank nor a comment is split
 * into a raw key and value, which are unescaped last. parse_properties keeps just the resulting
 * pairs, while update_properties also uses the line positions to copy untouched lines byte for
 * byte. The functions that take a path do the file work on top of this, either on the calling
 * thread (the _blocking ones) or as tasks to await.
 */
#include "tarnel_app/managers/server/Properties.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/ForeignText.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"

namespace tarnel::server {
namespace {

constexpr std::string_view kPropertiesLog = "tarnel_app::managers::server";

bool is_property_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// A natural line and the break that ends it ("\n", "\r\n", "\r", or none at the end).
struct NaturalLine {
    // Both views point into the text given to natural_lines, which must outlive them. Put together
    // in order, the texts and ends give that text back unchanged; update_properties relies on
    // this.
    std::string_view text;
    std::string_view end;
};

// Natural lines: split at LF, CRLF or a lone CR; an empty text after the last break is no line.
std::vector<NaturalLine> natural_lines(std::string_view content) {
    std::vector<NaturalLine> out;
    const char* const data = content.data();
    const std::size_t size = content.size();
    // The next line feed and carriage return, found with memchr and looked
    // for again only once passed: every byte is searched once for each.
    auto next = [&](char byte, std::size_t from) {
        // `size` stands for "not found", so the loop below ends once neither break is left.
        const void* at = from < size ? std::memchr(data + from, byte, size - from) : nullptr;
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - data) : size;
    };
    std::size_t start = 0, lf = next('\n', 0), cr = next('\r', 0);
    for (std::size_t at = std::min(lf, cr); at < size; at = std::min(lf, cr)) {
        std::size_t end = at + 1;
        // CRLF is one break: in "a\r\nb" `at` is 1 and `end` becomes 3, so no empty line appears
        // between the two bytes.
        if (data[at] == '\r' && end < size && data[end] == '\n') ++end;
        out.push_back({content.substr(start, at - start), content.substr(at, end - at)});
        start = end;
        // A position before `end` is used up, the LF of a CRLF included; one further on is still
        // right and is kept.
        if (lf < end) lf = next('\n', end);
        if (cr < end) cr = next('\r', end);
    }
    if (start < size) out.push_back({content.substr(start), {}});
    return out;
}

// Backslashes pair up as escaped backslashes, so only an odd run leaves one over to continue the
// line: `a\` and `a\\\` continue, `a\\` does not.
bool ends_in_odd_backslashes(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
    return n % 2 == 1;
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_property_blank(s.front())) s.remove_prefix(1);
    return s;
}

// One logical line: the natural lines it spans and, for a property, its key and value.
struct LogicalLine {
    // `first` is an index into the natural lines, and `count` includes that line. `property` stays
    // empty for blank lines and comments.
    std::size_t first = 0, count = 1;
    std::optional<std::pair<std::string, std::string>> property;
};

// Looks for the key's end in the raw text and unescapes afterwards, so an escaped separator stays
// in the key: `a\:b = c` gives the key "a:b" and the value "c". A line without a separator or
// blank is a key with an empty value.
std::pair<std::string, std::string> split_property(std::string_view line) {
    std::size_t key_end = 0;
    bool escaped = false, has_separator = false;
    for (; key_end < line.size(); ++key_end) {
        const char c = line[key_end];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
        } else if (c == '=' || c == ':') {
            has_separator = true;
            break;
        } else if (is_property_blank(c)) {
            break;
        }
    }
    std::size_t value_start = key_end + (has_separator ? 1 : 0);
    for (; value_start < line.size(); ++value_start) {
        const char c = line[value_start];
        if (is_property_blank(c)) continue;
        // After a blank ended the key, one separator may still follow and is skipped. A second one
        // belongs to the value: "a = =b" gives "=b".
        if (!has_separator && (c == '=' || c == ':')) {
            has_separator = true;
            continue;
        }
        break;
    }
    return {unescape_property(line.substr(0, key_end)), unescape_property(line.substr(std::min(value_start, line.size())))};
}

std::vector<LogicalLine> logical_lines(const std::vector<NaturalLine>& lines) {
    std::vector<LogicalLine> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LogicalLine logical{i, 1, std::nullopt};
        std::string_view first = skip_blanks(lines[i].text);
        // Tested on the first natural line only. A comment ending in a backslash therefore does
        // not take in the next line, while a continuation line starting with "#" is part of the
        // value.
        if (first.empty() || first.front() == '#' || first.front() == '!') {
            out.push_back(std::move(logical));
            continue;
        }
        std::string joined(first);
        while (ends_in_odd_backslashes(joined) && i + 1 < lines.size()) {
            // Drops the continuing backslash before the next line is added without its leading
            // blanks: `a=x\` followed by "  y" becomes "a=xy".
            joined.pop_back();
            ++i;
            ++logical.count;
            joined += skip_blanks(lines[i].text);
        }
        if (ends_in_odd_backslashes(joined)) joined.pop_back();  // a continuation at the end of the text
        logical.property = split_property(joined);
        out.push_back(std::move(logical));
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at `at` (pointing at the "u"), or none.
std::optional<char16_t> unicode_escape(std::string_view raw, std::size_t at) {
    // The "u" and four digits must all fit, which keeps raw[at + k] below inside the text.
    if (at + 5 > raw.size()) return std::nullopt;
    char16_t unit = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
        const int v = hex_value(raw[at + k]);
        if (v < 0) return std::nullopt;
        unit = static_cast<char16_t>(unit * 16 + v);
    }
    return unit;
}

void append_escaped_unit(std::string& out, char16_t unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The inverse of unescape_property for valid UTF-8; the result is plain printable ASCII on a
// single line. Malformed input is repaired first, so it does not come back as the same bytes.
std::string escape(std::string_view text, bool is_key) {
    std::string out;
    const std::string valid = text::valid_utf8(text) ? std::string(text) : text::utf8_lossy(text);
    std::string_view s = valid;
    bool leading = true;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const auto piece = text::utf8_piece_at(s, i);  // well-formed: `valid` was repaired above
            const char32_t cp = piece.code_point;
            const std::size_t n = piece.size;
            if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                append_escaped_unit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
                append_escaped_unit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            } else {
                append_escaped_unit(out, static_cast<char16_t>(cp));
            }
            i += n;
            leading = false;
            continue;
        }
        switch (c) {
            // A blank would end a key, so each space in one is escaped. In a value only a space at
            // the very start needs it: the reader stops skipping blanks at the backslash, and
            // later spaces survive as they are.
            case ' ': out += (is_key || leading) ? "\\ " : " "; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\f': out += "\\f"; break;
            case '=': case ':': case '#': case '!': case '\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                if (c < 0x20 || c == 0x7F) append_escaped_unit(out, c);
                else out += static_cast<char>(c);
        }
        leading = false;
        ++i;
    }
    return out;
}

// `value` is set only on success. An empty part, a lone "+" or any character that is no digit
// fails.
bool parse_version_part(std::string_view part, std::uint32_t& value) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return false;
    std::uint64_t v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `v` stays far too small to overflow its 64 bits however
        // long the part is.
        if (v > 0xFFFFFFFFull) return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

std::string unescape_property(std::string_view raw) {
    std::string out;
    std::optional<char16_t> high;  // a high surrogate waiting for its pair
    auto flush_high = [&] {
        if (high) text::append_utf8(out, 0xFFFD);
        high.reset();
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is dropped.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            flush_high();
            if (raw[i] != '\\') out += raw[i];
            continue;
        }
        const char next = raw[++i];
        if (next == 'u') {
            if (auto unit = unicode_escape(raw, i)) {
                // Moves to the last digit; the loop's own step then passes it.
                i += 4;
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    flush_high();
                    // Held back until the next unit is known. A low surrogate right after it
                    // completes one character: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = U+1F600. Anything else, the end of the text included, turns the held
                    // half into U+FFFD, as happens to a low half with no high one before it.
                    high = *unit;
                } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                    // GCC 12 takes an engaged optional for uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
                    if (high) text::append_utf8(out, 0x10000 + ((char32_t(*high) - 0xD800) << 10) + (*unit - 0xDC00));
                    else text::append_utf8(out, 0xFFFD);
#pragma GCC diagnostic pop
                    high.reset();
                } else {
                    flush_high();
                    text::append_utf8(out, *unit);
                }
                continue;
            }
        }
        flush_high();
        switch (next) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'f': out += '\f'; break;
            default: out += next;
        }
    }
    flush_high();
    return out;
}

std::string escape_property_key(std::string_view key) { return escape(key, true); }
std::string escape_property_value(std::string_view value) { return escape(value, false); }

Result<void> check_property(std::string_view key, std::string_view value) {
    // The explicit length is needed: built from the literal alone, the view would end at the NUL
    // and be empty, and an empty view is found in every text. NULs are refused because
    // parse_properties would leave such a property out on the next read.
    constexpr std::string_view kNul("\0", 1);
    if (key.find(kNul) != std::string_view::npos || value.find(kNul) != std::string_view::npos)
        return Error::msg("Property keys and values cannot contain NUL characters");
    if (key.find_first_of("\r\n") != std::string_view::npos) return Error::msg("Property keys cannot contain line breaks");
    return ok();
}

bool wants_max_tick_time(std::string_view game_version) {
    const auto dot = game_version.find('.');
    if (dot == std::string_view::npos) return false;
    // For "1.12.2" the rest is "12.2" and the second part "12", so the answer is true. "1.14" is
    // too high, and "1.13-pre1" fails because its second part is no number.
    const auto rest = game_version.substr(dot + 1);
    const auto second = rest.substr(0, rest.find('.'));
    std::uint32_t major = 0, minor = 0;
    return parse_version_part(game_version.substr(0, dot), major) && parse_version_part(second, minor) && major == 1 &&
           minor < 14;
}

std::string generate_properties(std::int32_t port, std::string_view motd, std::int32_t max_players, bool online_mode,
                                std::string_view game_version) {
    // The map puts the keys in byte order, so the position of an entry here does not matter.
    PropertyMap map{{"server-port", std::to_string(port)},
                    {"motd", std::string(motd)},
                    {"max-players", std::to_string(max_players)},
                    {"online-mode", online_mode ? "true" : "false"},
                    {"enable-command-block", "true"},
                    {"spawn-protection", "0"}};
    if (wants_max_tick_time(game_version)) map.emplace("max-tick-time", "-1");
    std::string out = "#Minecraft server properties\n";
    for (const auto& [key, value] : map) out += escape_property_key(key) + "=" + escape_property_value(value) + "\n";
    return out;
}

PropertyMap parse_properties(std::string_view content, std::size_t* damaged) {
    constexpr std::string_view kNul("\0", 1);
    PropertyMap out;
    for (auto& line : logical_lines(natural_lines(content))) {
        if (!line.property) continue;
        auto& [key, value] = *line.property;
        if (key.find(kNul) != std::string::npos || value.find(kNul) != std::string::npos) {
            // Skipping the line leaves an earlier, undamaged value of the same key in place.
            if (damaged) ++*damaged;
            continue;
        }
        out.insert_or_assign(std::move(key), std::move(value));
    }
    return out;
}

std::string update_properties(std::string_view content, const PropertyMap& changes) {
    const auto lines = natural_lines(content);
    const std::string_view line_break = text::first_line_break(content);
    std::string out;
    // The views point at keys of `changes`, which outlives this map.
    std::map<std::string_view, bool> met;
    for (const auto& line : logical_lines(lines)) {
        // A property spread over several natural lines is replaced by a single line, which takes
        // the break of the last one.
        const std::string_view end = lines[line.first + line.count - 1].end;
        if (line.property) {
            // Compares unescaped keys, so a key spelled with needless escapes in the file still
            // matches.
            auto change = changes.find(line.property->first);
            if (change != changes.end()) {
                met[change->first] = true;
                // A line that already holds the value keeps its own spelling.
                if (change->second != line.property->second) {
                    out += escape_property_key(change->first) + "=" + escape_property_value(change->second);
                    out += end;
                    continue;
                }
            }
        }
        for (std::size_t k = 0; k < line.count; ++k) {
            out += lines[line.first + k].text;
            out += lines[line.first + k].end;
        }
    }
    // When the last line has no break, one goes in before the first appended key. With
    // "a=1\r\nb=2" and changes b=3 and c=4 the result is "a=1\r\nb=3\r\nc=4\r\n".
    bool open_line = !out.empty() && out.back() != '\n' && out.back() != '\r';
    for (const auto& [key, value] : changes) {
        if (met.contains(key)) continue;
        if (open_line) out += line_break;
        open_line = false;
        out += escape_property_key(key) + "=" + escape_property_value(value);
        out += line_break;
    }
    if (out.empty()) out = line_break;
    return out;
}

Result<text::ForeignText> read_properties_text_blocking(const std::filesystem::path& path) {
    auto bytes = read_file_blocking(path, kMaxServerFileBytes, rt_path::FinalLink::Refuse);
    if (!bytes.ok()) return std::move(bytes).error();
    return text::decode_foreign_text(*bytes);
}

Result<void> edit_properties_blocking(const std::filesystem::path& path, const PropertyMap& changes,
                                      std::string_view when_missing) {
    // `changes` are not applied on this path, so `when_missing` must already hold them.
    if (!exists_blocking(path)) {
        TRY(check_server_file_size(when_missing, "server.properties"));
        return rt_path::write_atomic_blocking(path, when_missing);
    }
    auto read = read_properties_text_blocking(path);
    if (!read.ok()) return std::move(read).error().context("Failed to read server.properties");
    const text::ForeignText& old = *read;
    // The kept lines came from this same encoding and the replaced or added ones are ASCII, so an
    // ISO-8859-1 file can be written back as ISO-8859-1.
    auto bytes = text::encode_foreign_text(update_properties(old.text, changes), old.encoding);
    if (!bytes) return Error::msg("the new text has characters that ISO-8859-1 cannot hold");  // escapes avoid them
    // Has to come before the write, so that a refused result leaves the old file in place.
    TRY(check_server_file_size(*bytes, "server.properties"));
    return rt_path::write_atomic_blocking(path, *bytes);
}

rt::Task<Result<PropertyMap>> read_properties(std::filesystem::path path) {
    // Runs off the coroutine's thread with its own copy of the path. A missing file is an empty
    // map and no error, unlike a file that exists but cannot be read.
    auto blocking_job = [path]() -> Result<PropertyMap> {
        if (!exists_blocking(path)) return PropertyMap{};
        const text::ForeignText file = TRY(read_properties_text_blocking(path));
        std::size_t damaged = 0;
        PropertyMap properties = parse_properties(file.text, &damaged);
        if (damaged > 0)
            TLOG_WARN(kPropertiesLog, "{}: {} damaged properties (NUL characters) read as missing",
                      text::utf8_lossy(path.string()), damaged);
        return properties;
    };
    auto read = co_await rt::spawn_blocking(std::move(blocking_job));
    if (!read.ok()) co_return std::move(read).error().context("Failed to read server.properties");
    co_return read;
}

// `content` is written as given, so the caller must have escaped it already, as
// generate_properties and update_properties do.
rt::Task<Result<void>> write_properties(std::filesystem::path path, std::string content) {
    auto written = co_await rt_path::write_atomic(std::move(path), std::move(content));
    if (!written.ok()) co_return std::move(written).error().context("Failed to write server.properties");
    co_return ok();
}

}  // namespace tarnel::server

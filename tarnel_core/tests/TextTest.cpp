/*
 * Pins down the results of the text helpers, from version requirements and timestamps through
 * charsets, hex, URLs and quoting to shell words, trimming and capping. Most tests walk a table of
 * inputs and expected outputs and stream the input into the failure message, so a failing row
 * names itself. Parsers that can refuse their input also get a list of texts they must refuse. The
 * tests share no state and may run in any order.
 */
#include "tarnel_core/text/Semver.hpp"
#include "tarnel_core/text/Capped.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/ForeignText.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_core/text/Rfc3339.hpp"
#include "tarnel_core/text/ShellWords.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_core/text/Utf8.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tarnel::text {
namespace {

// Parts left out widen a requirement to a whole range: >2.0 starts at 2.1.0 and so refuses 2.0.40,
// while <=2.0 still takes it. A bare version works like a caret, so 2.0.40 takes 2.0.41. A caret
// fixes the leftmost nonzero part: ^0.2.3 refuses 0.3.0, and ^0.0.3 refuses 0.0.4. Terms joined by
// a comma must all hold.
TEST(VersionReq, MatchesTheUsualRules) {
    struct Case {
        const char* req;
        const char* version;
        bool matches;
    } cases[] = {
        {">=2.1.0", "2.0.40", false}, {"<2.1", "2.0.40", true},    {"^1.2", "1.9.0", true},
        {"^1.2", "2.0.0", false},     {"~1.2", "1.2.9", true},     {"~1.2", "1.3.0", false},
        {"*", "2.0.40", true},        {"2.*", "2.0.40", true},     {"2.0.*", "2.1.0", false},
        {"=2.0.40", "2.0.40", true},  {">2.0", "2.0.40", false},   {">2.0", "2.1.0", true},
        {"<=2.0", "2.0.40", true},    {">=2.0.0, <2.0.40", "2.0.40", false},
        {"^0.2.3", "0.2.9", true},    {"^0.2.3", "0.3.0", false},  {"^0.0.3", "0.0.4", false},
        {"2.0.40", "2.0.41", true},   {"2", "2.9.9", true},
    };
    for (const auto& c : cases) {
        auto req = VersionReq::parse(c.req);
        ASSERT_TRUE(req) << c.req;
        // The version is dereferenced unchecked, so that column of the table may hold only texts
        // parse_version accepts.
        EXPECT_EQ(req->matches(*parse_version(c.version)), c.matches) << c.req << " vs " << c.version;
    }
    // A number may not follow a wildcard (1.*.3), >= needs a number rather than a wildcard, and a
    // leading zero (01.2) is refused.
    for (const char* bad : {"", "abc", ">=", "1.2.3.4", "1.*.3", ">=*", "01.2"})
        EXPECT_FALSE(VersionReq::parse(bad)) << bad;
}

TEST(Rfc3339, ParsesOffsetsAndFractions) {
    using namespace std::chrono;
    auto base = parse_rfc3339("2026-12-15T09:30:54Z");
    ASSERT_TRUE(base);
    // 20802 days of 86400 seconds since 1970, plus 34254 seconds for 09:30:54.
    EXPECT_EQ(duration_cast<seconds>(base->time_since_epoch()).count(), 1797327054);
    // The offset is taken off the local time: 11:30:54 at +02:00 is 09:30:54 in UTC.
    EXPECT_EQ(*parse_rfc3339("2026-12-15T11:30:54+02:00"), *base);
    EXPECT_EQ(*parse_rfc3339("2026-12-15t09:30:54.000z"), *base);
    EXPECT_EQ(*parse_rfc3339("2026-12-15T09:30:54.5Z") - *base, milliseconds(500));
    // Refused are a date without a time, month 13, a time without an offset, plain words, February
    // 30 and text after a complete timestamp.
    for (const char* bad : {"2026-12-15", "2026-13-15T09:30:54Z", "2026-12-15T09:30:54", "yesterday",
                            "2026-02-30T00:00:00Z", "2026-12-15T09:30:54Zjunk"})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;

    // Years past what the clock holds: the instant reads, the clock time does not.
    auto far = parse_rfc3339_instant("9999-12-31T23:59:59.25+00:00");
    ASSERT_TRUE(far);
    // The last second of the year 9999; the fraction is held apart from the whole seconds.
    EXPECT_EQ(far->seconds.time_since_epoch().count(), 253402300799);
    EXPECT_EQ(far->fraction, milliseconds(250));
    EXPECT_FALSE(parse_rfc3339("9999-12-31T23:59:59Z"));
    EXPECT_FALSE(parse_rfc3339("0001-01-01T00:00:00Z"));
    // A 64-bit count of nanoseconds since 1970 ends late on this very day, so its midnight still
    // fits, while the years 9999 and 1 lie outside the span.
    EXPECT_TRUE(parse_rfc3339("2262-04-11T00:00:00Z"));
}

TEST(Utf8, RejectsMalformedSequences) {
    EXPECT_TRUE(valid_utf8("plain"));
    EXPECT_TRUE(valid_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    // In order: a byte UTF-8 never uses, a lead byte without its continuation, an overlong slash,
    // the surrogate U+D800, U+110000 just past the last code point, and a stray continuation byte.
    for (std::string_view bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(valid_utf8(bad));
    // ASCII runs are skipped a word at a time: a bad or a good sequence after any run length.
    for (std::size_t run = 0; run < 18; ++run) {
        // Lengths 0 to 17 put the sequence at each offset of an eight-byte word, in the first word
        // and again in the second.
        const std::string head(run, 'a');
        for (std::string_view bad : {"\xff", "\xc3", "\xed\xa0\x80", "\x80"}) {
            EXPECT_FALSE(valid_utf8(head + std::string(bad))) << run;
            // With ASCII behind it the bad sequence sits inside the text, so the error must
            // survive a scan that goes on, and a cut-off \xc3 meets a letter instead of the end.
            EXPECT_FALSE(valid_utf8(head + std::string(bad) + std::string(9, 'b'))) << run;
        }
        EXPECT_TRUE(valid_utf8(head)) << run;
        EXPECT_TRUE(valid_utf8(head + "\xc3\xa9" + std::string(9, 'b'))) << run;
    }
}

// One U+FFFD per maximal ill-formed subpart; code points written back byte for byte.
TEST(Utf8, RepairsAndEncodes) {
    const std::string r = "\xEF\xBF\xBD";
    // The number of marks depends on how far a valid character could have reached. E2 82 begins a
    // three-byte character and becomes one mark; ED allows only 80 to 9F next, so ED A0 80 fails
    // at each byte and becomes three. Literals are split after some escapes because \x swallows
    // every hex digit that follows, such as the b after \xff.
    struct Case {
        std::string_view in;
        std::string out;
    } cases[] = {
        {"plain \xc3\xa9", "plain \xc3\xa9"},
        {"a\xff" "b", "a" + r + "b"},
        {"\xe2\x82", r},                         // truncated: one subpart
        {"\xe2\x82" "A", r + "A"},
        {"\xed\xa0\x80", r + r + r},            // a surrogate: no valid prefix
        {"\xf0\x9f\x98", r},
        {"\xc0\xaf", r + r},                     // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;

    // One code point for each encoded length from one to four bytes, then the highest one there
    // is.
    for (char32_t cp : {U'A', U'\u00e9', U'\u20ac', U'\U0001F600', char32_t{0x10FFFF}}) {
        std::string encoded;
        append_utf8(encoded, cp);
        const auto piece = utf8_piece_at(encoded, 0);
        EXPECT_TRUE(piece.valid);
        EXPECT_EQ(piece.size, encoded.size());
        EXPECT_EQ(piece.code_point, cp);
    }
}

// Files of others come back byte for byte: well-formed UTF-8 as UTF-8, any
// other bytes as ISO-8859-1, a UTF-8 byte-order mark outside the text and
// back in front of it.
TEST(ForeignText, ReadsInItsCharsetAndWritesBackTheSameBytes) {
    // Latin-1 gives each byte the code point of the same number, so E9 becomes C3 A9 in the text.
    // In the row that starts with A7, even the well-formed pair C3 A9 is read as two characters,
    // C3 83 C2 A9. The row with NULs passes its length of 7, since a plain literal would end at
    // the first NUL.
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::string text;
    } cases[] = {
        {"motd=caf\xc3\xa9\n", {Charset::Utf8, false}, "motd=caf\xc3\xa9\n"},
        {"motd=caf\xe9\n", {Charset::Latin1, false}, "motd=caf\xc3\xa9\n"},
        {"\xa7" "a\xc3\xa9", {Charset::Latin1, false}, "\xc2\xa7" "a\xc3\x83\xc2\xa9"},  // one bad byte: all of it Latin-1
        {"\x80\x9f\xff", {Charset::Latin1, false}, "\xc2\x80\xc2\x9f\xc3\xbf"},
        {"", {Charset::Utf8, false}, ""},
        {"\xef\xbb\xbfmotd=caf\xc3\xa9\n", {Charset::Utf8, true}, "motd=caf\xc3\xa9\n"},
        {"\xef\xbb\xbfmotd=caf\xe9\n", {Charset::Latin1, true}, "motd=caf\xc3\xa9\n"},
        {"\xef\xbb\xbf", {Charset::Utf8, true}, ""},
        {"\xef\xbb\xbf\xef\xbb\xbf", {Charset::Utf8, true}, "\xef\xbb\xbf"},  // only the first is a mark
        {"a\xef\xbb\xbf", {Charset::Utf8, false}, "a\xef\xbb\xbf"},
        {"\xef\xbb", {Charset::Latin1, false}, "\xc3\xaf\xc2\xbb"},
        {std::string("a=\0\0\0b\n", 7), {Charset::Utf8, false}, std::string("a=\0\0\0b\n", 7)},  // NULs, no UTF-16
    };
    for (const auto& c : cases) {
        auto read = decode_foreign_text(c.bytes);
        ASSERT_TRUE(read.ok()) << c.bytes << ": " << read.error().display();
        EXPECT_EQ(read->encoding, c.encoding) << c.bytes;
        EXPECT_EQ(read->text, c.text) << c.bytes;
        EXPECT_EQ(encode_foreign_text(read->text, read->encoding), c.bytes) << c.bytes;
    }
    std::string every;
    // The counter is an int because an unsigned char would wrap before 256 and never end the loop.
    // In the result 80 follows 7F, which is not UTF-8, so the whole text reads as Latin-1.
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    auto all = decode_foreign_text(every);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->encoding.charset, Charset::Latin1);
    EXPECT_EQ(encode_foreign_text(all->text, all->encoding), every);
    // A character past U+00FF has no ISO-8859-1 form.
    EXPECT_FALSE(encode_foreign_text("\xe2\x82\xac", {Charset::Latin1, false}));
    EXPECT_EQ(encode_foreign_text("\xe2\x82\xac", {Charset::Utf8, false}), "\xe2\x82\xac");
    // The mark does not depend on the charset: Latin-1 text gets the same three bytes in front.
    EXPECT_EQ(encode_foreign_text("a", {Charset::Latin1, true}), "\xef\xbb\xbf" "a");

    // The earliest break decides, not the most frequent one. A \r counts alone unless \n comes
    // right after it, so \r\r\n gives \r, and a text without a break gives \n.
    for (const auto& [text, line_break] : std::vector<std::pair<std::string, std::string>>{
             {"a\r\nb\n", "\r\n"}, {"a\nb\r\n", "\n"}, {"a\rb", "\r"}, {"a\r", "\r"}, {"one line", "\n"}, {"", "\n"},
             {"a\n\rb", "\n"}, {"\r\r\n", "\r"}, {"\r", "\r"}, {"\n", "\n"}})
        EXPECT_EQ(first_line_break(text), line_break) << text;
}

// UTF-16 and UTF-32, marked or not, are refused by name instead of read as
// characters with NULs between them.
TEST(ForeignText, RefusesUtf16AndUtf32) {
    // Serves ASCII only, as the high byte is always NUL. The braces matter: they list two
    // characters, where parentheses would mean a count and a character.
    auto utf16 = [](std::string_view ascii, bool big_endian) {
        std::string out;
        for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string le = "UTF-16 (little-endian)", be = "UTF-16 (big-endian)";
    // Forms without a mark must be told by where their NULs fall. FF FE opens the little-endian
    // marks of both UTF-16 and UTF-32; the two NULs behind it decide for UTF-32. The bytes AC 20
    // are U+20AC, a character that brings no NUL of its own.
    const struct {
        std::string bytes;
        std::string form;
    } cases[] = {
        {"\xff\xfe" + utf16("motd=x\n", false), le},
        {"\xfe\xff" + utf16("motd=x\n", true), be},
        {"\xff\xfe", le},
        {utf16("#Minecraft server properties\nmotd=x\n", false), le},
        {utf16("motd=x\n", true), be},
        // A few characters past U+00FF among ASCII ones.
        {utf16("motd=", false) + "\xac\x20\xac\x20" + utf16("\n", false), le},
        {std::string("\xff\xfe\0\0", 4) + utf16("m", false) + std::string(2, '\0'), "UTF-32 (little-endian)"},
        {std::string("\0\0\xfe\xff\0\0\0m", 8), "UTF-32 (big-endian)"},
    };
    for (const auto& c : cases) {
        auto read = decode_foreign_text(c.bytes);
        ASSERT_FALSE(read.ok()) << c.form;
        EXPECT_EQ(read.error().display(), "the text is " + c.form + ", which is not read: save it as UTF-8");
        // Splitting off the mark refuses the same inputs, including those that carry none.
        EXPECT_FALSE(split_byte_order_mark(c.bytes).ok()) << c.form;
    }
    auto marked = split_byte_order_mark("\xef\xbb\xbf[]");
    ASSERT_TRUE(marked.ok());
    EXPECT_EQ(marked->body, "[]");
    EXPECT_TRUE(marked->byte_order_mark);
}

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0x7f, 0xa5, 0xff};
    EXPECT_EQ(hex_encode(bytes), "007fa5ff");
    EXPECT_EQ(hex_encode(std::string_view("\x01\xfe", 2)), "01fe");
    std::array<std::uint8_t, 4> back{};
    ASSERT_TRUE(hex_decode("007FA5ff", back));
    EXPECT_EQ(back, bytes);
    // The digits must fill the output exactly: four bytes take eight digits, so seven, nine and
    // none are refused, as is a g among eight.
    for (std::string_view bad : {"007fa5f", "007fa5fff", "007fa5fg", ""}) EXPECT_FALSE(hex_decode(bad, back)) << bad;
    EXPECT_EQ(hex_value('F'), 15);
    EXPECT_EQ(hex_value('g'), -1);
}

TEST(Url, PercentAndFormEncoding) {
    // Non-ASCII text is encoded byte by byte, so é gives two escapes. A slash is escaped too,
    // unless the second argument lists it as kept.
    EXPECT_EQ(percent_encode("a b/~é"), "a%20b%2F~%C3%A9");
    EXPECT_EQ(percent_encode("a b/c", "/"), "a%20b/c");
    // Malformed escapes stay as they are, and + is a plain character here; only form decoding
    // turns it into a space.
    EXPECT_EQ(percent_decode("a%20b+%2f%zz%4"), "a b+/%zz%4");
    // Form encoding differs from percent encoding in two ways here: a space becomes + and ~ is
    // escaped.
    EXPECT_EQ(form_encode_component("a b*-._~/+"), "a+b*-._%7E%2F%2B");
    EXPECT_EQ(form_encode({{"k", "v 1"}, {"x", "&="}}), "k=v+1&x=%26%3D");
    EXPECT_EQ(form_decode("x+y%21%2"), "x y!%2");
    EXPECT_EQ(without_trailing_slashes("http://h/a//"), "http://h/a");
    EXPECT_EQ(without_trailing_slashes("///"), "");
}

// Splitting comes before decoding, and the first = ends the key: k%3D=v=w gives the key k= and the
// value v=w. Empty pieces between separators are dropped, a key without = gets an empty value, and
// repeated keys are kept in order.
TEST(Url, QueryStringsSplitIntoDecodedPairs) {
    struct Case {
        std::string_view query;
        FormFields pairs;
    } cases[] = {
        {"", {}},
        {"a=1&b=x+y%21&&c", {{"a", "1"}, {"b", "x y!"}, {"c", ""}}},
        {"&k%3D=v=w&", {{"k=", "v=w"}}},
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_form(c.query), c.pairs) << c.query;
}

// The two forms part only on ill-formed bytes. debug_quote replaces them with U+FFFD, so FF and FE
// look alike, while debug_quote_os spells them out as \xff and \xfe. Well-formed characters past
// ASCII stay readable in both.
TEST(DebugQuote, EscapesLikeTheDebugForm) {
    struct Case {
        std::string_view in;
        std::string quoted;
        std::string os;
    } cases[] = {
        {"plain", "\"plain\"", "\"plain\""},
        {"a\"b\\c\n\r\t", R"("a\"b\\c\n\r\t")", R"("a\"b\\c\n\r\t")"},
        {std::string_view("\0\x01\x1b\x7f", 4), R"("\0\u{1}\u{1b}\u{7f}")", R"("\0\u{1}\u{1b}\u{7f}")"},
        {"\u00e9t\u00e9", "\"\u00e9t\u00e9\"", "\"\u00e9t\u00e9\""},
        {"db\xff\xfe.sqlite", "\"db\xEF\xBF\xBD\xEF\xBF\xBD.sqlite\"", R"("db\xff\xfe.sqlite")"},
        {"\xc3\xa9\xe2\x82", "\"\xc3\xa9\xEF\xBF\xBD\"", "\"\xc3\xa9\\xe2\\x82\""},
        {"\"", R"("\"")", R"("\"")"},
        {"ab\xff\"cd\x01", "\"ab\xEF\xBF\xBD\\\"cd\\u{1}\"", R"("ab\xff\"cd\u{1}")"},
        {"~ \x80\xe2\x82\xac\x7f", "\"~ \xEF\xBF\xBD\xe2\x82\xac\\u{7f}\"", R"("~ \x80)" "\xe2\x82\xac" R"(\u{7f}")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_quote(c.in), c.quoted) << c.in;
        EXPECT_EQ(debug_quote_os(c.in), c.os) << c.in;
    }
    EXPECT_EQ(debug_quote_opt(std::nullopt), "None");
    EXPECT_EQ(debug_quote_opt("a\"b"), R"(Some("a\"b"))");
}

// Inside double quotes a backslash escapes only certain characters, so \$ loses it and \q keeps
// it. A backslash before a line break vanishes together with the break. Touching pieces join into
// one word, and '' makes an empty word where blanks alone make none.
TEST(ShellWords, SplitsLikeAPosixShell) {
    using Words = std::vector<std::string>;
    const std::pair<const char*, Words> cases[] = {
        {R"(a 'b c' "d \"e\"" f\ g)", {"a", "b c", "d \"e\"", "f g"}},
        {"   ", {}},
        {"''", {""}},
        {"-Xmx2G\t-Dx=1\n", {"-Xmx2G", "-Dx=1"}},
        {R"("a\$b\`c\\d\q")", {"a$b`c\\d\\q"}},
        {"a\\\nb", {"ab"}},
        {"\"x\\\ny\"", {"xy"}},
        {"'it'\\''s'", {"it's"}},
    };
    for (const auto& [text, words] : cases) {
        auto split = split_shell_words(text);
        ASSERT_TRUE(split) << text;
        EXPECT_EQ(*split, words) << text;
    }
    // An open quote or a final backslash fails the whole split instead of returning the words so
    // far. In the last text the escaped quote does not close the string.
    for (const char* open : {"'open", "\"open", "trailing\\", "\"escaped end\\\""})
        EXPECT_FALSE(split_shell_words(open)) << open;
}

// trim also removes white space past ASCII, such as U+00A0 and U+3000, which trim_ascii leaves in
// place.
TEST(Trim, UnicodeAndAsciiWhiteSpace) {
    struct Case {
        std::string_view in;
        std::string_view unicode;
        std::string_view ascii;
    } cases[] = {
        {"  a b \t\n", "a b", "a b"},
        {"\u00a0\u3000name\u2028", "name", "\u00a0\u3000name\u2028"},
        {"\v\f\r", "", ""},
        {"", "", ""},
        {"\xff x \xe2\x80", "\xff x \xe2\x80", "\xff x \xe2\x80"},  // ill-formed bytes are kept
        {" \xe2\x80\x80", "", "\xe2\x80\x80"},                      // U+2000 alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.unicode) << c.in;
        EXPECT_EQ(trim_ascii(c.in), c.ascii) << c.in;
    }
    EXPECT_TRUE(is_white_space(U'\u0085'));
    // U+200B, the zero width space, lacks the Unicode White_Space property despite its name.
    EXPECT_FALSE(is_white_space(U'\u200b'));
}

}  // namespace
}  // namespace tarnel::text

namespace tarnel::text {
namespace {

TEST(Capped, KeepsHeadAndTailBetweenWholeCharacters) {
    EXPECT_EQ(capped("short", 10), "short");
    EXPECT_EQ(capped(std::string(10, 'a'), 10), std::string(10, 'a'));
    const std::string long_text = std::string(100, 'a') + std::string(100, 'b');
    const std::string cut = capped(long_text, 20);
    // A cap of 20 keeps 10 bytes at each end of the 200, which leaves out 180. The note comes on
    // top of the cap.
    EXPECT_EQ(cut, std::string(10, 'a') + "\xE2\x80\xA6[180 bytes left out]\xE2\x80\xA6" + std::string(10, 'b'));
    // "é" is two bytes: no cut falls inside one, at any cap.
    std::string accents;
    for (int i = 0; i < 50; ++i) accents += "\xC3\xA9";
    // Odd and even caps put the cuts both between and inside the two-byte characters.
    for (std::size_t max = 1; max < 40; ++max) {
        SCOPED_TRACE(max);
        EXPECT_TRUE(valid_utf8(capped(accents, max)));
        EXPECT_LT(capped(accents, max).size(), max + 40);
    }
    EXPECT_LT(capped(std::string(10 << 20, 'x')).size(), kQuoteCap + 40);
}

}  // namespace
}  // namespace tarnel::text

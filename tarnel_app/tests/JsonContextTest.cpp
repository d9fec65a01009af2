/*
 * Checks the excerpt of a JSON text that is shown around a parse failure, with `<~~ ` marking the
 * point of failure. Fixed cases pin where each side stops and how a limit shortens it. A second
 * test derives the limited excerpt from the unlimited one and compares the two over many limits,
 * and a third feeds in the position that the real parser reports.
 */
#include "tarnel_app/error/JsonContext.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel {
namespace {

TEST(JsonContext, ExcerptAroundTheFailurePoint) {
    struct Case {
        const char* name;
        std::string text;
        // Line and column count from 1, and the character at `column` is the last one before the
        // marker: in the second case column 13 is the closing quote of `"bb"`. A limit of 0 means
        // no limit. The sides are cut differently: with limit 3 and column 8 of
        // `abcdefghijklmnop`, four characters stay before the marker (`efgh`) and three after it
        // (`ijk`). A front side of exactly limit + 1 characters loses nothing but still gets the
        // leading dots.
        std::size_t line, column, limit;
        std::string expected;
    } cases[] = {
        {"empty answer", "", 1, 0, 400, ""},
        {"backward stops at the previous value, forward reaches the end", R"({"aa":11,"bb":22,"cc":33})", 1, 13, 400,
         R"(1,"bb"<~~ :22,"cc":33})"},
        {"nested containers", R"({"a":{"b":1,"c":2},"d":[1,2],"e":"x"})", 1, 24, 400, R"({"b":1,"c":2},"d":[<~~ 1,2])"},
        {"flat array never stops", "[1,2,3,4,5,6]", 1, 7, 400, "[1,2,3,<~~ 4,5,6]"},
        {"limit: before of limit + 1 kept whole, after of limit unchanged", "abcdefghijk", 1, 6, 5, "... abcdef<~~ ghijk"},
        {"limit cuts both sides", "abcdefghijklmnop", 1, 8, 3, "... efgh<~~ ijk ..."},
        {"limit 0 keeps everything", "abcdefghijklmnop", 1, 8, 0, "abcdefgh<~~ ijklmnop"},
        {"failure at the end of a one-line body", R"({"a":1})", 1, 7, 400, R"({"a":1}<~~ )"},
        {"column past the end of the text", "[1,2]", 1, 50, 400, "[1,2]<~~ "},
        {"pretty body, failure on line 3", "{\n  \"a\": 1,\n  \"b\": x\n}", 3, 8, 400, "1,\n  \"b\": x<~~ \n}"},
        {"line beyond the last one starts at the beginning", "[1,2]", 9, 2, 400, "[1<~~ ,2]"},
        {"multi-byte characters are stepped over whole", "[\"\xC3\xA9\xC3\xA9\",1,2]", 1, 3, 400, "[\"\xC3\xA9<~~ \xC3\xA9\",1,2]"},
        {"escaped quote inside a member name", R"({"x":1,"a\"b":2})", 1, 13, 400, R"(1,"a\"b"<~~ :2})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_context_at(c.line, c.column, c.text, c.limit), c.expected) << c.name;
}

// The first `n` characters of valid UTF-8 `s`, or the last `n` of them.
std::string first_chars(std::string_view s, std::size_t n) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so a byte that fails this test starts a
    // character. The loop stops at the start of character n + 1: for `éa` and n = 1 it stops at
    // byte 2 and returns both bytes of `é`. When `s` has n characters or fewer, all of it is
    // returned.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < s.size(); ++at)
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && seen++ == n) break;
    return std::string(s.substr(0, at));
}
std::size_t char_count(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A limited excerpt is the unlimited one cut to the limit on each side, at
// every limit and wherever the scans stop: a limit changes what is shown,
// never where a side ends.
TEST(JsonContext, ALimitCutsTheUnlimitedExcerpt) {
    struct Case {
        std::string text;
        std::size_t line, column;
    } cases[] = {
        {R"({"aa":11,"bb":22,"cc":33,"dd":44,"ee":55})", 1, 13},
        {R"({"a":{"b":1,"c":2},"d":[1,2],"e":"x","f":[{"g":[3,4]},5]})", 1, 24},
        {"[1,2,3,4,5,6,7,8,9,10,11,12]", 1, 9},
        {"{\n  \"a\": 1,\n  \"b\": x,\n  \"c\": [1, 2, 3]\n}", 3, 8},
        {"[\"\xC3\xA9\xC3\xA9\xE2\x82\xAC\",1,\"\xF0\x9F\x98\x80\xC3\xA9\",2]", 1, 3},
        {R"({"x":1,"a\"b":2,"c\\":"d\"e","f":3})", 1, 13},
        {std::string(5000, ' ') + R"({"a":1,"b":2})" + std::string(5000, ' '), 1, 5006},
    };
    for (const auto& c : cases) {
        // Limit 0 gives the full excerpt, from which the expected text for each other limit is
        // computed.
        const std::string whole = json_context_at(c.line, c.column, c.text, 0);
        const auto marker = whole.find("<~~ ");
        ASSERT_NE(marker, std::string::npos) << whole;
        // The marker is four bytes long, its trailing space included.
        const std::string before = whole.substr(0, marker), after = whole.substr(marker + 4);
        // Tries each limit up to 64, then steps by 97 to keep the 10013-character text affordable.
        // The bound lies one past the text's length, so short texts are also tried with limits
        // that cut nothing.
        for (std::size_t limit = 1; limit <= char_count(c.text) + 1; limit += limit < 64 ? 1 : 97) {
            const std::size_t b = char_count(before);
            // Keeps the last limit + 1 characters. With b = 8 and limit = 3 the first 4 are
            // dropped. The subtraction cannot wrap below zero, because this branch requires b >
            // limit.
            std::string expected = b > limit ? "... " + before.substr(first_chars(before, b - limit - 1).size()) : before;
            expected += "<~~ ";
            expected += char_count(after) > limit ? first_chars(after, limit) + " ..." : after;
            ASSERT_EQ(json_context_at(c.line, c.column, c.text, limit), expected) << c.text.substr(0, 80) << ", limit " << limit;
        }
    }
}

TEST(JsonContext, UsesTheReaderPosition) {
    const std::string body = "{\n  \"a\": 1,\n  \"b\": x\n}";
    auto parsed = serde::parse_json(body);
    ASSERT_FALSE(parsed.ok());
    // The position travels in the typed `JsonError` held by the general error. The pointer is null
    // when there is none, hence the assertion before it is used.
    const auto* err = parsed.error().find<serde::JsonError>();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->line, 3u);
    // The limit is far larger than the body, so nothing is cut and the checks below depend on the
    // position alone.
    const std::string ctx = get_json_context(*err, body, 400);
    // The split lies on line 3, inside or right after the value that failed.
    EXPECT_NE(ctx.find("\"b\": "), std::string::npos) << ctx;
    EXPECT_LT(ctx.find("\"b\": "), ctx.find("<~~ ")) << ctx;
}

}  // namespace
}  // namespace tarnel

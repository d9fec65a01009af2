#include "tarnel_app/error/JsonContext.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel {
namespace {

TEST(JsonContext, ExcerptAroundTheFailurePoint) {
    struct Case {
        const char* name;
        std::string text;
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

TEST(JsonContext, UsesTheReaderPosition) {
    const std::string body = "{\n  \"a\": 1,\n  \"b\": x\n}";
    auto parsed = serde::parse_json(body);
    ASSERT_FALSE(parsed.ok());
    const auto* err = parsed.error().find<serde::JsonError>();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->line, 3u);
    const std::string ctx = get_json_context(*err, body, 400);
    // The split lies on line 3, inside or right after the value that failed.
    EXPECT_NE(ctx.find("\"b\": "), std::string::npos) << ctx;
    EXPECT_LT(ctx.find("\"b\": "), ctx.find("<~~ ")) << ctx;
}

}  // namespace
}  // namespace tarnel

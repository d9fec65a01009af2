#include "tarnel_core/serde/Serde.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnel::serde {
namespace {

struct SyntaxCase {
    std::string_view input;
    std::string_view message;
    ErrorCategory category;
};

TEST(JsonReader, MalformedInputIsReportedWhereTheReaderStood) {
    using C = ErrorCategory;
    const std::string deep(200, '[');
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0", C::Eof},
        {"   ", "EOF while parsing a value at line 1 column 3", C::Eof},
        {"[1,]", "trailing comma at line 1 column 4", C::Syntax},
        {R"({"a":1,})", "trailing comma at line 1 column 8", C::Syntax},
        {"[1 2]", "expected `,` or `]` at line 1 column 4", C::Syntax},
        {R"({"a" 1})", "expected `:` at line 1 column 6", C::Syntax},
        {"{1:2}", "key must be a string at line 1 column 2", C::Syntax},
        {"{,}", "key must be a string at line 1 column 2", C::Syntax},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6", C::Eof},
        {"[1", "EOF while parsing a list at line 1 column 2", C::Eof},
        {"nul", "EOF while parsing a value at line 1 column 3", C::Eof},
        {"nulx", "expected ident at line 1 column 4", C::Syntax},
        {"x", "expected value at line 1 column 1", C::Syntax},
        {"\f1", "expected value at line 1 column 1", C::Syntax},
        {"01", "invalid number at line 1 column 2", C::Syntax},
        {"-", "EOF while parsing a value at line 1 column 1", C::Eof},
        {"-a", "invalid number at line 1 column 2", C::Syntax},
        {"1.", "EOF while parsing a value at line 1 column 2", C::Eof},
        {"1.a", "invalid number at line 1 column 3", C::Syntax},
        {"1e", "EOF while parsing a value at line 1 column 2", C::Eof},
        {"1e+x", "invalid number at line 1 column 4", C::Syntax},
        {"1e400", "number out of range at line 1 column 5", C::Syntax},
        {"\"abc", "EOF while parsing a string at line 1 column 4", C::Eof},
        {"\"a\\x\"", "invalid escape at line 1 column 4", C::Syntax},
        {"\"\\u12g4\"", "invalid escape at line 1 column 7", C::Syntax},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5", C::Eof},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8", C::Syntax},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13", C::Syntax},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7", C::Syntax},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
         C::Syntax},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3", C::Syntax},
        {"[1] x", "trailing characters at line 1 column 5", C::Syntax},
        {"{\"a\":1}\n\n  }", "trailing characters at line 3 column 3", C::Syntax},
        {"[1,\n2,\n", "EOF while parsing a value at line 3 column 0", C::Eof},
        {deep, "recursion limit exceeded at line 1 column 128", C::Syntax},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        const auto* e = r.error().find<JsonError>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->display(), c.message) << c.input;
        EXPECT_EQ(e->category, c.category) << c.input;
    }
}

TEST(JsonReader, EveryTruncationOfADocumentIsAnEofError) {
    const std::string doc =
        "{\"name\": \"caf\\u00e9 \xf0\x9f\x98\x80\", \"n\": [-1.5e3, 0, 18446744073709551615, true, false, null],\n"
        "  \"o\": {\"k\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}}";
    ASSERT_TRUE(parse_json(doc).ok());
    for (std::size_t n = 0; n < doc.size(); ++n) {
        auto r = parse_json(std::string_view(doc).substr(0, n));
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_EQ(r.error().find<JsonError>()->category, ErrorCategory::Eof) << doc.substr(0, n);
    }
}

TEST(JsonReader, ValuesKeepTheirNumberKindsAndText) {
    auto v = parse_json(" \t\r\n[18446744073709551615, -9223372036854775808, 1.5, -0, 1E2, \"\\uD83D\\uDE00\"]\n");
    ASSERT_TRUE(v.ok()) << v.error().display();
    const Json& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_EQ(a[0].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(a[1].is_number_integer());
    EXPECT_TRUE(a[2].is_number_float());
    EXPECT_TRUE(a[3].is_number_float());
    EXPECT_TRUE(std::signbit(a[3].get<double>()));
    EXPECT_EQ(a[4].get<double>(), 100.0);
    EXPECT_EQ(a[5].get<std::string>(), "\xf0\x9f\x98\x80");
    EXPECT_EQ(dump(a), "[18446744073709551615,-9223372036854775808,1.5,-0.0,100.0,\"\xf0\x9f\x98\x80\"]");
}

TEST(JsonReader, RepeatedKeysKeepFirstPlaceAndLastValue) {
    auto small = parse_json(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(dump(*small), R"({"a":3,"b":2})");

    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"last\"}";
    auto large = parse_json(text);
    ASSERT_TRUE(large.ok());
    EXPECT_EQ(large->size(), 40u);
    EXPECT_EQ(large->begin().key(), "k0");
    EXPECT_EQ((*large)["k3"], "last");
    EXPECT_EQ(std::next(large->begin(), 3).key(), "k3");
}

TEST(JsonReader, DumpWritesCompactAndPrettyForms) {
    const Json v = Json::parse(R"({"a":[1,{"b":null}],"c":{},"d":[],"e":"x\u0001y"})");
    EXPECT_EQ(dump(v), R"({"a":[1,{"b":null}],"c":{},"d":[],"e":"x\u0001y"})");
    EXPECT_EQ(dump(v, Pretty::Yes),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": null\n"
              "    }\n"
              "  ],\n"
              "  \"c\": {},\n"
              "  \"d\": [],\n"
              "  \"e\": \"x\\u0001y\"\n"
              "}");
    EXPECT_EQ(dump(Json("a\xc3")), "\"a\xEF\xBF\xBD\"");
    EXPECT_EQ(dump(Json(1.0)), "1.0");
    EXPECT_EQ(dump(Json(-5)), "-5");
}

}  // namespace
}  // namespace tarnel::serde

/*
 * Checks the JSON reader and the two writers, dump and compact_json. Malformed input must give the
 * exact message, position and category; good input must keep number kinds, text and key order. The
 * compact writer is held to nlohmann's own output, first on chosen values and then on random
 * documents from a fixed seed.
 */
#include "tarnel_core/serde/Serde.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/CompactJson.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace tarnel::serde {
namespace {

struct SyntaxCase {
    std::string_view input;
    std::string_view message;
    ErrorCategory category;
};

TEST(JsonReader, MalformedInputIsReportedWhereTheReaderStood) {
    using C = ErrorCategory;
    // The limit is hit at the 128th bracket, so this is a syntax error at column 128 even though
    // the input also ends unclosed.
    const std::string deep(200, '[');
    // Columns count bytes from 1 and start over after each newline, so input ending in a newline
    // is reported at column 0 of the next line. Running out of input is Eof, while a wrong byte is
    // Syntax: "nul" is the first and "nulx" the second.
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
        // find looks for the typed error within the Error, which gives access to the category as
        // well as the text.
        const auto* e = r.error().find<JsonError>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->display(), c.message) << c.input;
        EXPECT_EQ(e->category, c.category) << c.input;
    }
}

TEST(JsonReader, EveryTruncationOfADocumentIsAnEofError) {
    // The document must be an object or array: a bare number such as 12 would still be valid when
    // cut to 1. The cuts also fall inside escapes, literals and the four-byte character.
    const std::string doc =
        "{\"name\": \"caf\\u00e9 \xf0\x9f\x98\x80\", \"n\": [-1.5e3, 0, 18446744073709551615, true, false, null],\n"
        "  \"o\": {\"k\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}}";
    ASSERT_TRUE(parse_json(doc).ok());
    // Starts at 0, so empty input is covered, and stops one byte short of the full document, which
    // is valid.
    for (std::size_t n = 0; n < doc.size(); ++n) {
        auto r = parse_json(std::string_view(doc).substr(0, n));
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_EQ(r.error().find<JsonError>()->category, ErrorCategory::Eof) << doc.substr(0, n);
    }
}

TEST(JsonReader, ValuesKeepTheirNumberKindsAndText) {
    // The two long integers are the largest unsigned and the smallest signed 64-bit values; going
    // through a double would lose their exact digits.
    auto v = parse_json(" \t\r\n[18446744073709551615, -9223372036854775808, 1.5, -0, 1E2, \"\\uD83D\\uDE00\"]\n");
    ASSERT_TRUE(v.ok()) << v.error().display();
    const Json& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_EQ(a[0].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(a[1].is_number_integer());
    EXPECT_TRUE(a[2].is_number_float());
    // -0 is read as a float because an integer zero has no sign to keep.
    EXPECT_TRUE(a[3].is_number_float());
    EXPECT_TRUE(std::signbit(a[3].get<double>()));
    EXPECT_EQ(a[4].get<double>(), 100.0);
    EXPECT_EQ(a[5].get<std::string>(), "\xf0\x9f\x98\x80");
    // The exponent form is not preserved: 1E2 comes back as 100.0, still visibly a float. The
    // surrogate pair comes back as plain UTF-8.
    EXPECT_EQ(dump(a), "[18446744073709551615,-9223372036854775808,1.5,-0.0,100.0,\"\xf0\x9f\x98\x80\"]");
}

TEST(JsonReader, RepeatedKeysKeepFirstPlaceAndLastValue) {
    auto small = parse_json(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(dump(*small), R"({"a":3,"b":2})");

    std::string text = "{";
    // Every pair ends in a comma, so the repeated k3 can follow directly. That makes 41 members in
    // the text but 40 distinct keys.
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"last\"}";
    auto large = parse_json(text);
    ASSERT_TRUE(large.ok());
    EXPECT_EQ(large->size(), 40u);
    EXPECT_EQ(large->begin().key(), "k0");
    EXPECT_EQ((*large)["k3"], "last");
    // The new value sits in the old slot: k3 is still fourth, not moved to the end.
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
    // A lone lead byte is not valid UTF-8 and is written as U+FFFD instead of making dump fail.
    EXPECT_EQ(dump(Json("a\xc3")), "\"a\xEF\xBF\xBD\"");
    EXPECT_EQ(dump(Json(1.0)), "1.0");
    EXPECT_EQ(dump(Json(-5)), "-5");
}

// An indent of -1 means no whitespace, and false leaves non-ASCII text unescaped. The replace
// handler matters: by default nlohmann throws on ill-formed UTF-8, which many of the cases
// contain.
std::string nlohmann_compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonReader, CompactTextIsNlohmannsDumpByteForByte) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    // NaN and binary have no JSON form of their own; the expected text is simply whatever nlohmann
    // writes for them.
    const Json cases[] = {
        nullptr, true, false, 0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
        1.0, 0.1, -0.0, 1e300, 5e-324, std::numeric_limits<double>::quiet_NaN(),
        "", "plain", controls, "\"\\/\x7f", "caf\xc3\xa9 \xf0\x9f\x98\x80",
        // Ill-formed: a lone continuation, a cut sequence, an overlong form, a surrogate.
        "a\x80z", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "x\xff\xfe",
        Json::array(), Json::object(), Json::binary({1, 2, 255}),
        Json::parse(R"({"a":[1,{"b":null}],"c":{},"d":[],"e":"x\u0001y","f":[[],[{}]],"g":-2.5e-7})"),
        Json{{"k\xff", "v"}, {"\n", Json::array({1, "two", 3.5})}},
    };
    for (const Json& v : cases) EXPECT_EQ(compact_json(v), nlohmann_compact(v)) << nlohmann_compact(v);

    // Random documents over an alphabet of the bytes that matter.
    const std::string alphabet = std::string("az\"\\\n\t\x01\x1f\x7f ", 10) + "\xc3\xa9\x80\xff\xe2\x82";
    // The fixed seed gives the same documents on every run, so a failing index can be reproduced.
    std::mt19937 rng(7);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Up to 19 bytes are drawn one by one, so whole characters, cut sequences and stray
    // continuation bytes all turn up by chance.
    auto text = [&] {
        std::string s;
        for (int i = pick(20); i > 0; --i) s += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
        return s;
    };
    std::function<Json(int)> value = [&](int depth) -> Json {
        // Below depth 3 only the five scalar kinds can be picked, which bounds the recursion: at
        // most four containers nest, with scalars at depth 4.
        switch (depth > 3 ? pick(5) : pick(7)) {
            case 0: return nullptr;
            case 1: return pick(2) == 0;
            // Shifts the generator's 32-bit range to -2147483648 through 2147483647, so both signs
            // occur.
            case 2: return static_cast<std::int64_t>(rng()) - (1ll << 31);
            // Dividing by 977 gives mostly long fractions, which put the digits of the float
            // output to the test.
            case 3: return static_cast<double>(rng()) / 977.0;
            case 4: return text();
            case 5: {
                Json a = Json::array();
                for (int i = pick(4); i > 0; --i) a.push_back(value(depth + 1));
                return a;
            }
            default: {
                Json o = Json::object();
                // Zero to three members, so empty objects occur too; a key drawn twice just
                // overwrites the earlier value.
                for (int i = pick(4); i > 0; --i) o[text()] = value(depth + 1);
                return o;
            }
        }
    };
    for (int i = 0; i < 300; ++i) {
        const Json v = value(0);
        // Stops at the first mismatch, unlike the table above, which reports every differing case.
        ASSERT_EQ(compact_json(v), nlohmann_compact(v)) << i;
    }
}

}  // namespace
}  // namespace tarnel::serde

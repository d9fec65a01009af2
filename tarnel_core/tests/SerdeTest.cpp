/*
 * Exercises the JSON decoding and encoding of described structs against exact expected texts.
 * Input goes through two routes, from_str on text and from_json on a parsed value, whose messages
 * mostly differ by the position suffix that the text route adds. Output is likewise checked both
 * as directly written text and as a built Json value that is then dumped. The records at the top
 * carry the configuration rules that the tests rely on, and sample() supplies one nested record
 * shared by the writer, layout and round-trip tests.
 */
#include "tarnel_core/serde/Serde.hpp"

#include <gtest/gtest.h>

#include "SerdeErrors.hpp"
#include "tarnel_core/serde/CompactJson.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace serde_test {

using namespace tarnel;

// Both members are required in spite of their initializers: `{}` fails with missing field `x`.
// Unknown keys are skipped, as no rule denies them.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};
BOOST_DESCRIBE_STRUCT(Point, (), (x, y))

struct Settings {
    std::string theme;
    std::optional<std::uint32_t> max_memory;
    std::optional<std::string> java_path;
    std::uint16_t width = 854;
    // Written to JSON in clear, as the output tests expect, but printed as `<redacted>` in the
    // debug form.
    serde::Secret<std::string> token;
    std::vector<std::string> tags;
    bool operator==(const Settings&) const = default;
};
// The order of this list is the order in which members are written.
BOOST_DESCRIBE_STRUCT(Settings, (), (theme, max_memory, java_path, width, token, tags))
TARNEL_SERDE_CONFIG(Settings, c) {
    // Turns max_memory into `maxMemory` and java_path into `javaPath`. The rename of theme below
    // wins over it, so neither `theme` nor a camel form of it is read.
    c.rename_all(serde::Case::Camel);
    c.field(&Settings::theme).rename("colorTheme");
    // Leaves the key out when there is no path. max_memory has no such rule and is written as
    // null.
    c.field(&Settings::java_path).skip_if_none();
    c.field(&Settings::width).use_default();
    // The two rules belong together: an empty list is not written, so without the default the
    // struct could not read back its own output.
    c.field(&Settings::tags).skip_if_empty().use_default();
}

// Has the same members as Triple but refuses unknown keys, so the two show both treatments of an
// unknown member.
struct Strict {
    std::string a;
    std::int64_t b = 0;
    bool c = false;
};
BOOST_DESCRIBE_STRUCT(Strict, (), (a, b, c))
TARNEL_SERDE_CONFIG(Strict, cfg) { cfg.deny_unknown_fields(); }

struct Triple {
    std::string a;
    std::int64_t b = 0;
    bool c = false;
    bool operator==(const Triple&) const = default;
};
BOOST_DESCRIBE_STRUCT(Triple, (), (a, b, c))

struct Numbers {
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    float f32 = 0;
    double f64 = 0;
};
// default_all lets a test name a single field and leave out the other nine.
BOOST_DESCRIBE_STRUCT(Numbers, (), (i8, i16, i32, i64, u8, u16, u32, u64, f32, f64))
TARNEL_SERDE_CONFIG(Numbers, c) { c.default_all(); }

// Transparent: stands in JSON as its bare number, 7 rather than {"value":7}, and decoding errors
// speak of i32, not of the struct.
struct InstanceId {
    std::int32_t value = 0;
    bool operator==(const InstanceId&) const = default;
};
BOOST_DESCRIBE_STRUCT(InstanceId, (), (value))
TARNEL_SERDE_CONFIG(InstanceId, c) { c.transparent(); }

// Brings together the shapes that nest: struct, lists, map, pair, raw JSON and an optional
// transparent type. The pair is written as an array of two.
struct Nested {
    std::string name;
    Point inner;
    std::vector<std::int32_t> list;
    std::vector<std::int32_t> empty;
    std::map<std::string, Point> map;
    std::pair<std::string, double> pair;
    Json raw;
    std::optional<InstanceId> id;
    bool operator==(const Nested&) const = default;
};
BOOST_DESCRIBE_STRUCT(Nested, (), (name, inner, list, empty, map, pair, raw, id))

struct Credentials {
    std::string user;
    std::string password;
};
// Redacts a plain std::string in the debug form without changing its type.
BOOST_DESCRIBE_STRUCT(Credentials, (), (user, password))
TARNEL_SERDE_CONFIG(Credentials, c) { c.field(&Credentials::password).sensitive(); }

struct Stamped {
    serde::TimePoint at;
};
BOOST_DESCRIBE_STRUCT(Stamped, (), (at))

// Declared here, described under another name from the next line.
using Outside = Point;

}  // namespace serde_test

// The constant that follows is its own line number minus one, so this macro must stay directly
// above it on a single line; anything put between them breaks the check of site().line().
TARNEL_SERDE_DESCRIBED_AS(serde_test::Outside, "FEOutside")
constexpr std::uint_least32_t kDescribedAsLine = __LINE__ - 1;

namespace tarnel::serde {
namespace {

using namespace serde_test;
using test::text_error;
using test::value_error;

// from_value stays empty for malformed text, where no value exists to decode, and for repeated
// keys.
struct ErrorCase {
    std::string_view input;
    std::string_view from_text;   // from_str message, position included
    std::string_view from_value;  // from_json message (no position); empty: same failure impossible
};

// Columns count from 1 and name the last byte consumed. In `{"x":null,...` null ends at column 9,
// while a wrong sequence is reported at column 5, before its bracket is consumed. A missing field
// is known at the closing brace, hence column 7 for `{"x":1}`. For [1,2,3] the text reader meets
// unexpected bytes after two elements, whereas the value reader knows the length and reports 3.
TEST(SerdeStruct, ErrorTextsMatchSerdeJson) {
    const ErrorCase cases[] = {
        {R"({"x":1})", "missing field `y` at line 1 column 7", "missing field `y`"},
        {"{}", "missing field `x` at line 1 column 2", "missing field `x`"},
        {"{\n  \"x\": 1\n}", "missing field `y` at line 3 column 1", "missing field `y`"},
        {R"({"x":1,"x":2,"y":3})", "duplicate field `x` at line 1 column 10", ""},
        {R"({"x":1, "x" :2,"y":3})", "duplicate field `x` at line 1 column 12", ""},
        {R"({"x":"a","y":2})", "invalid type: string \"a\", expected i32 at line 1 column 8",
         "invalid type: string \"a\", expected i32"},
        {R"({"x":1.0,"y":2})", "invalid type: floating point `1.0`, expected i32 at line 1 column 8",
         "invalid type: floating point `1.0`, expected i32"},
        {R"({"x":null,"y":2})", "invalid type: null, expected i32 at line 1 column 9",
         "invalid type: null, expected i32"},
        {R"({"x":[1],"y":2})", "invalid type: sequence, expected i32 at line 1 column 5",
         "invalid type: sequence, expected i32"},
        {R"("p")", "invalid type: string \"p\", expected struct Point at line 1 column 3",
         "invalid type: string \"p\", expected struct Point"},
        {"[1]", "invalid length 1, expected struct Point with 2 elements at line 1 column 3",
         "invalid length 1, expected struct Point with 2 elements"},
        {"[1,2,3]", "trailing characters at line 1 column 6", "invalid length 3, expected fewer elements in array"},
        {R"({"x":1,"y":2} x)", "trailing characters at line 1 column 15", ""},
        {R"({"x":1 "y":2})", "expected `,` or `}` at line 1 column 8", ""},
        {R"({"x":tru})", "expected ident at line 1 column 9", ""},
        {"", "EOF while parsing a value at line 1 column 0", ""},
        {R"({"x":1,"y":2,"z":{"deep":[1,{"a":null}]}})", "<ok>", "<ok>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<Point>(c.input), c.from_text) << c.input;
        if (!c.from_value.empty()) {
            EXPECT_EQ(value_error<Point>(c.input), c.from_value) << c.input;
        }
    }
}

TEST(SerdeStruct, ErrorsCarryCategoryAndPosition) {
    struct Case {
        std::string_view input;
        ErrorCategory category;
        std::size_t line, column;
    };
    const Case cases[] = {
        {"{\"x\":1,\n\"y\":\"2\"}", ErrorCategory::Data, 2, 7},
        {"{\"x\":1,\n\"y\":2", ErrorCategory::Eof, 2, 5},
        {"{\"x\":1,\"y\":2}]", ErrorCategory::Syntax, 1, 14},
    };
    for (const auto& c : cases) {
        auto r = from_str<Point>(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        const auto* e = r.error().find<JsonError>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->category, c.category) << c.input;
        EXPECT_EQ(e->line, c.line) << c.input;
        EXPECT_EQ(e->column, c.column) << c.input;
    }
    // Values built in C++ hold signed integers; they read like parsed ones.
    auto built = from_json<Point>(Json{{"x", 1}, {"y", -2}});
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(*built, (Point{1, -2}));
    // A negative integer for an unsigned type is a range error ("invalid value"), not a type
    // error.
    EXPECT_EQ(from_json<std::uint8_t>(Json(-1)).error().display(), "invalid value: integer `-1`, expected u8");
    auto v = from_json<Point>(Json::object());
    ASSERT_FALSE(v.ok());
    // Errors from a value have no position; line and column are 0, and display() leaves them out
    // while debug() prints them.
    EXPECT_EQ(v.error().find<JsonError>()->line, 0u);
    EXPECT_EQ(v.error().debug(), "Error(\"missing field `x`\", line: 0, column: 0)");
}

TEST(SerdeStruct, UnknownFieldsAreSkippedUnlessRefused) {
    // The skipped members stand before and after the wanted ones, and one holds a nested object
    // that has to be passed over whole.
    auto p = from_str<Point>(R"({"z":{"deep":[1,2]},"x":1,"y":2,"w":"s"})");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, (Point{1, 2}));

    // The refusal comes at the end of the key, column 12, before its value is read and before the
    // missing b and c could be noticed.
    EXPECT_EQ(text_error<Strict>(R"({"a":"s","d":2})"),
              "unknown field `d`, expected one of `a`, `b`, `c` at line 1 column 12");
    EXPECT_EQ(value_error<Strict>(R"({"a":"s","b":1,"c":true,"e":0})"),
              "unknown field `e`, expected one of `a`, `b`, `c`");
    EXPECT_EQ(text_error<Strict>(R"({"a":"s","b":1,"c":true})"), "<ok>");
}

// Fields are looked for from the one after the last found: every order of the
// members, an unknown one among them, reads the same, and a repeat is found
// wherever it falls.
TEST(SerdeStruct, MembersInAnyOrderAndRepeatsAnywhere) {
    std::vector<std::string> members = {R"("a":"s")", R"("b":7)", R"("c":true)", R"("u":[1])"};
    // next_permutation goes through the full set of 24 orders only when it starts from the sorted
    // one.
    std::sort(members.begin(), members.end());
    do {
        std::string text = "{";
        // The text starts as a lone brace, so a size above 1 means that a member is already there
        // and a comma is due.
        for (const auto& m : members) text += (text.size() > 1 ? "," : "") + m;
        auto got = from_str<Triple>(text + "}");
        ASSERT_TRUE(got.ok()) << text << ": " << got.error().display();
        EXPECT_EQ(*got, (Triple{"s", 7, true})) << text;
        for (const auto& again : {R"("a":"t")", R"("b":8)", R"("c":false)"}) {
            const std::string twice = text + "," + again + "}";
            // Searches for part of the message, since the column changes with the order of the
            // members.
            EXPECT_NE(text_error<Triple>(twice).find("duplicate field"), std::string::npos) << twice;
        }
    } while (std::next_permutation(members.begin(), members.end()));
}

// Absent and null both read as nullopt. The required colorTheme is stricter: null there is a type
// error, and an absent key is a missing field.
TEST(SerdeStruct, OptionalMembersAbsentNullOrSet) {
    const struct {
        std::string_view input;
        std::optional<std::uint32_t> max_memory;
    } cases[] = {
        {R"({"colorTheme":"dark","token":"t"})", std::nullopt},
        {R"({"colorTheme":"dark","maxMemory":null,"token":"t"})", std::nullopt},
        {R"({"colorTheme":"dark","maxMemory":4096,"token":"t"})", 4096u},
    };
    for (const auto& c : cases) {
        auto s = from_str<Settings>(c.input);
        ASSERT_TRUE(s.ok()) << c.input << ": " << s.error().display();
        EXPECT_EQ(s->max_memory, c.max_memory) << c.input;
        // No row mentions width, so the value has to come from the member initializer.
        EXPECT_EQ(s->width, 854) << c.input;
    }
    EXPECT_EQ(text_error<Settings>(R"({"colorTheme":null,"token":"t"})"),
              "invalid type: null, expected a string at line 1 column 18");
    // The unrenamed key `theme` is skipped as unknown, so the error appears only at the closing
    // brace, column 25.
    EXPECT_EQ(text_error<Settings>(R"({"theme":"x","token":"t"})"),
              "missing field `colorTheme` at line 1 column 25");
}

TEST(SerdeStruct, OutputFollowsDeclarationAndSkipRules) {
    Settings s;
    s.theme = "dark";
    s.token = Secret<std::string>("abc");
    // java_path and tags leave no key behind, while the unset maxMemory appears as null.
    EXPECT_EQ(to_string(s), R"({"colorTheme":"dark","maxMemory":null,"width":854,"token":"abc"})");
    s.java_path = "/usr/bin/java";
    s.tags = {"a"};
    s.max_memory = 2048;
    const std::string text = to_string(s);
    EXPECT_EQ(text,
              R"({"colorTheme":"dark","maxMemory":2048,"javaPath":"/usr/bin/java","width":854,"token":"abc","tags":["a"]})");
    auto back = from_str<Settings>(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
    EXPECT_EQ(to_json(s), Json::parse(text));
}

// Integers accept only integer literals within range: `1.0`, `1e2` and even `-0` count as floating
// point. 18446744073709551616 is one above the u64 maximum and is parsed as a float too, so it
// gives a type error rather than a range error.
TEST(SerdeStruct, IntegerRangesAndFloatsAreChecked) {
    const struct {
        std::string_view field;
        std::string_view value;
        std::string_view error;  // empty: accepted
    } cases[] = {
        {"i32", "2147483647", ""},
        {"i32", "-2147483648", ""},
        {"i32", "2147483648", "invalid value: integer `2147483648`, expected i32"},
        {"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        {"i32", "1.0", "invalid type: floating point `1.0`, expected i32"},
        {"i32", "1e2", "invalid type: floating point `100.0`, expected i32"},
        {"i32", "-0", "invalid type: floating point `-0.0`, expected i32"},
        {"i32", "\"1\"", "invalid type: string \"1\", expected i32"},
        {"u32", "-1", "invalid value: integer `-1`, expected u32"},
        {"u32", "4294967295", ""},
        {"u8", "255", ""},
        {"u8", "256", "invalid value: integer `256`, expected u8"},
        {"i8", "-128", ""},
        {"i8", "-129", "invalid value: integer `-129`, expected i8"},
        {"u16", "65536", "invalid value: integer `65536`, expected u16"},
        {"i16", "true", "invalid type: boolean `true`, expected i16"},
        {"i64", "-9223372036854775808", ""},
        {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"u64", "18446744073709551615", ""},
        {"u64", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {"f64", "1", ""},
        {"f64", "-2.5e-3", ""},
        {"f64", "null", "invalid type: null, expected f64"},
        {"f32", "\"x\"", "invalid type: string \"x\", expected f32"},
    };
    for (const auto& c : cases) {
        const std::string input = "{\"" + std::string(c.field) + "\":" + std::string(c.value) + "}";
        const std::string got_value = value_error<Numbers>(input);
        const std::string got_text = text_error<Numbers>(input);
        if (c.error.empty()) {
            EXPECT_EQ(got_value, "<ok>") << input;
            EXPECT_EQ(got_text, "<ok>") << input;
        } else {
            EXPECT_EQ(got_value, c.error) << input;
            // The value is the last thing before the closing brace, so its final byte is at size
            // minus one: `{"u8":256}` has 10 bytes and the error is at column 9.
            const std::string positioned =
                std::string(c.error) + " at line 1 column " + std::to_string(input.size() - 1);
            EXPECT_EQ(got_text, positioned) << input;
        }
    }
    auto n = from_str<Numbers>(R"({"i64":-9223372036854775808,"u64":18446744073709551615,"f64":-2.5e-3})");
    ASSERT_TRUE(n.ok());
    // Both 64-bit extremes must arrive exactly; the u64 maximum has no exact double, so a detour
    // through floating point would show here.
    EXPECT_EQ(n->i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(n->u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(n->f64, -2.5e-3);
}

// Whole numbers keep a `.0`, 1e15 is still written out while 1e16 takes the exponent form, and on
// the small side 0.0001 is plain but 1.5e-7 is not. JSON has no text for NaN or infinity, so they
// become null.
TEST(SerdeStruct, FloatsAreWrittenLikeSerdeJson) {
    const struct {
        double value;
        std::string_view text;
    } cases[] = {
        {1234.0, "1234.0"},
        {0.1, "0.1"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {1e20, "1e20"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.5e-7, "1.5e-7"},
        {0.0001, "0.0001"},
        {-0.0, "-0.0"},
        {123456.789, "123456.789"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.value), c.text) << c.text;
        EXPECT_EQ(dump(to_json(c.value)), c.text) << c.text;
    }
    Numbers n;
    // A float is widened to double before it is written, so 0.1f shows the digits of its widened
    // value rather than 0.1.
    n.f32 = 0.1f;
    n.f64 = 2;
    EXPECT_EQ(to_string(n), R"({"i8":0,"i16":0,"i32":0,"i64":0,"u8":0,"u16":0,"u32":0,"u64":0,"f32":0.10000000149011612,"f64":2.0})");
}

// Declared ahead because the next test uses it before its definition.
Nested sample();

// Answers are written straight from the value; their text is the one its
// built Json value would dump.
TEST(SerdeStruct, JsonTextIsTheDumpOfTheBuiltValue) {
    // Compares the direct writer with the dump of the built value for one input; `what` names the
    // input on failure.
    auto same = [](const auto& v, const char* what) {
        EXPECT_EQ(to_json_text(v), compact_json(to_json(v))) << what;
    };
    const double floats[] = {1234.0, 0.1, 1e20, 1e16, 1e15, 1.5e-7, 0.0001, -0.0, 123456.789, 5e-324, 1e300,
                             std::nan(""), std::numeric_limits<double>::infinity()};
    for (double f : floats) same(f, "float");
    same(std::vector<double>(std::begin(floats), std::end(floats)), "floats in an array");
    Numbers n;
    n.f32 = 0.1f;
    n.f64 = 1e20;
    n.i64 = std::numeric_limits<std::int64_t>::min();
    n.u64 = std::numeric_limits<std::uint64_t>::max();
    same(n, "numbers");
    same(sample(), "nested record with a raw value");
    Settings s;
    s.theme = "dark \"x\"\n";
    s.token = serde::Secret<std::string>("t");
    same(s, "skipped members");
    // The literal is split because b is a hex digit: unsplit, the escape would take it in as well.
    s.java_path = "/a\xff" "b";
    s.tags = {"", "\x01", "caf\xc3\xa9", "\xe2\x82"};
    same(s, "ill-formed and escaped strings");
    same(std::map<std::string, std::int32_t>{{"k\xff", 1}, {"\t", 2}}, "ill-formed keys");
    same(std::optional<Point>(), "none");
    same(std::vector<Point>{}, "empty array");
    // A raw value can hold what parsed text would not give: binary data, a discarded value, NaN,
    // and strings or keys that are not valid UTF-8.
    const Json raws[] = {
        Json::binary({1, 2, 255}), Json(Json::value_t::discarded), Json(std::nan("")), Json("a\x80z"),
        Json("\xed\xa0\x80"), Json("\xc0\xaf"), Json("\xf0\x9f\x98!"), Json("\xe2\x82\xe2\x82\xac"),
        Json{{"k\xff", Json::array({1.5, "x\xc3", nullptr, Json::object()})}, {"e", 1e-7}},
    };
    for (const Json& raw : raws) {
        Nested carrier;
        carrier.raw = raw;
        // The replace handler matters for the label too, since a default dump throws on invalid
        // UTF-8. The temporary string lives until the call returns, so its c_str() stays valid.
        same(carrier, raw.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    }

    // Random records over the bytes and numbers that matter.
    const std::string alphabet = std::string("az\"\\\n\x01\x7f \0", 9) + "\xc3\xa9\x80\xff\xe2\x82";
    // The seed is fixed, so a run of the same build draws the same records and the printed i finds
    // the failing one.
    std::mt19937 rng(11);
    auto text = [&] {
        std::string t;
        // Draws single bytes, 0 to 11 of them, so multi-byte characters are often cut apart and
        // the writers meet invalid sequences in random places.
        for (int i = static_cast<int>(rng() % 12); i > 0; --i) t += alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int i = 0; i < 200; ++i) {
        std::map<std::string, std::pair<std::string, double>> m;
        // Up to three entries, fewer if keys coincide. The numbers are 32-bit draws scaled by
        // powers of two from -100 to 99, which reaches both plain and exponent forms.
        for (int k = static_cast<int>(rng() % 4); k > 0; --k)
            m[text()] = {text(), std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 100)};
        ASSERT_EQ(to_json_text(m), compact_json(to_json(m))) << i;
    }
}

// `empty` is left unset so that the layout test also covers an empty list. The keys of `raw` are
// not in alphabetical order, which shows that the writers keep the order of insertion.
Nested sample() {
    Nested n;
    n.name = "a";
    n.inner = {1, 2};
    n.list = {1, 2};
    n.map = {{"k", Point{3, 4}}};
    n.pair = {"p", 1.5};
    n.raw = Json::parse(R"({"z":[true,null],"f":1.0})");
    n.id = InstanceId{7};
    return n;
}

// Changing sample() means changing both expected texts here. An empty list stays on one line as
// `[]`, the pair is laid out like any array, and the id is a bare 7.
TEST(SerdeStruct, PrettyOutputOfNestedRecord) {
    EXPECT_EQ(to_string_pretty(sample()),
              "{\n"
              "  \"name\": \"a\",\n"
              "  \"inner\": {\n"
              "    \"x\": 1,\n"
              "    \"y\": 2\n"
              "  },\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"map\": {\n"
              "    \"k\": {\n"
              "      \"x\": 3,\n"
              "      \"y\": 4\n"
              "    }\n"
              "  },\n"
              "  \"pair\": [\n"
              "    \"p\",\n"
              "    1.5\n"
              "  ],\n"
              "  \"raw\": {\n"
              "    \"z\": [\n"
              "      true,\n"
              "      null\n"
              "    ],\n"
              "    \"f\": 1.0\n"
              "  },\n"
              "  \"id\": 7\n"
              "}");
    EXPECT_EQ(to_string(sample()),
              R"({"name":"a","inner":{"x":1,"y":2},"list":[1,2],"empty":[],"map":{"k":{"x":3,"y":4}},"pair":["p",1.5],"raw":{"z":[true,null],"f":1.0},"id":7})");
    EXPECT_EQ(dump(Json::object(), Pretty::Yes), "{}");
}

TEST(SerdeStruct, RoundTripsThroughTextAndValue) {
    const Nested n = sample();
    // Goes through the pretty text, so the reader must also skip the line breaks and indentation.
    auto from_text = from_str<Nested>(to_string_pretty(n));
    ASSERT_TRUE(from_text.ok()) << from_text.error().display();
    EXPECT_EQ(*from_text, n);
    auto from_value = from_json<Nested>(to_json(n));
    ASSERT_TRUE(from_value.ok()) << from_value.error().display();
    EXPECT_EQ(*from_value, n);
}

// A struct also reads from an array, its elements taken in the order of the described members.
// Here the count has to fit: ["x"] for three members is an invalid length.
TEST(SerdeStruct, PositionalFormReadsFieldsInOrder) {
    auto p = from_str<Point>("[3, 4]");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, (Point{3, 4}));
    auto s = from_json<Strict>(Json::parse(R"(["x", 5, true])"));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->b, 5);
    EXPECT_EQ(value_error<Strict>(R"(["x"])"), "invalid length 1, expected struct Strict with 3 elements");
    // A transparent struct has no positional form of its own; the array is handed to its i32,
    // which refuses a sequence.
    EXPECT_EQ(value_error<InstanceId>("[1]"), "invalid type: sequence, expected i32");
}

// Unlike struct members, a repeated map key is no error: `a` ends up as 3.
TEST(SerdeStruct, MapsTakeDuplicatesLastWins) {
    auto m = from_str<std::map<std::string, int>>(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(*m, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));
    // Number keys are read from their quoted form and written back quoted.
    auto keyed = from_str<std::map<std::int32_t, std::string>>(R"({"-1":"m","2":"p"})");
    ASSERT_TRUE(keyed.ok());
    EXPECT_EQ(keyed->at(-1), "m");
    EXPECT_EQ(to_string(*keyed), R"({"-1":"m","2":"p"})");
    using ByteKeys = std::map<std::uint8_t, int>;
    using Pair = std::tuple<int, std::string>;
    using StringMap = std::map<std::string, int>;
    // The error comes as soon as the key has been read, at column 4, before its value.
    EXPECT_EQ(text_error<ByteKeys>(R"({"x":1})"),
              "invalid value: expected key to be a number in quotes at line 1 column 4");
    EXPECT_EQ(value_error<std::vector<int>>(R"({"a":1})"), "invalid type: map, expected a sequence");
    EXPECT_EQ(value_error<StringMap>("[1]"), "invalid type: sequence, expected a map");
    EXPECT_EQ(value_error<Pair>("[1]"), "invalid length 1, expected a tuple of size 2");
}

TEST(SerdeStruct, DebugFormRedactsSecrets) {
    Settings s;
    s.theme = "da\"rk";
    s.token = Secret<std::string>("hunter2");
    const std::string text = debug_string(s);
    // The debug form uses the C++ names and ignores the rename and skip rules: `theme` is not
    // `colorTheme`, and the empty java_path and tags are shown.
    EXPECT_EQ(text,
              "Settings { theme: \"da\\\"rk\", max_memory: None, java_path: None, width: 854, token: <redacted>, "
              "tags: [] }");
    EXPECT_EQ(debug_string(Credentials{"me", "hunter2"}), "Credentials { user: \"me\", password: <redacted> }");
    EXPECT_EQ(debug_string(std::optional<double>(1.0)), "Some(1.0)");
    // A transparent struct prints its value in parentheses, without the member's name.
    EXPECT_EQ(debug_string(InstanceId{3}), "InstanceId(3)");
}

TEST(SerdeStruct, InvalidUtf8IsReplacedOnOutput) {
    // The lone bad byte gives one replacement character, and the two bytes of the unfinished
    // sequence at the end together give one more.
    const std::string bad = "a\xff" "b\xe2\x82";
    EXPECT_EQ(to_string(bad), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
    EXPECT_EQ(to_json(bad).get<std::string>(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(to_string(std::string("\x01\"\\\n")), R"("\u0001\"\\\n")");
}

// Strings are scanned several bytes at a time: quotes, escapes, control
// characters and bytes past ASCII must be found at every offset of a run.
TEST(SerdeStruct, StringsReadAlikeWhereverTheirSpecialBytesFall) {
    struct Case {
        std::string_view raw;       // as written between the quotes
        std::string_view decoded;   // empty: the error below
        std::string_view error;     // start of the error text
    };
    const Case cases[] = {
        {"\\n", "\n", ""},
        {"\\\"", "\"", ""},
        {"\\u00e9", "\xc3\xa9", ""},
        {"\xc3\xa9", "\xc3\xa9", ""},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", ""},
        {"\xff", "", "invalid unicode code point"},
        {"\xc3", "", "invalid unicode code point"},
        {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\x1f", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        // The neighbours of the stop bytes are plain.
        {" !#[]\x7f", " !#[]\x7f", ""},
        {"\\n!\\\\]", "\n!\\]", ""},
    };
    // The quote follows a plain run, or comes at once (in the same eight bytes as the case).
    const std::string tails[] = {std::string(9, 'z'), std::string()};
    for (const auto& c : cases) {
        for (const std::string& tail : tails) {
            // Offsets 0 to 17 move the special byte through more than two blocks of eight, so it
            // falls on each position within a block.
            for (std::size_t offset = 0; offset < 18; ++offset) {
                const std::string head(offset, 'a');
                const std::string text = "\"" + head + std::string(c.raw) + tail + "\"";
                auto read = from_str<std::string>(text);
                SCOPED_TRACE(testing::Message() << "offset " << offset << ", tail " << tail.size());
                if (c.error.empty()) {
                    ASSERT_TRUE(read.ok()) << read.error().display();
                    EXPECT_EQ(*read, head + std::string(c.decoded) + tail);
                } else {
                    ASSERT_FALSE(read.ok()) << c.raw;
                    // rfind with position 0 tests for a prefix; the rest of the message holds a
                    // column that moves with the offset.
                    EXPECT_EQ(read.error().display().rfind(c.error, 0), 0u) << read.error().display();
                }
            }
        }
    }
    // A string cut short anywhere is an EOF error, also in the middle of a long run.
    const std::string whole = "\"" + std::string(20, 'q') + "\"";
    // Starts at 1 because an empty text gives another error, "EOF while parsing a value", and
    // stops before the full length, where the closing quote would make the string valid.
    for (std::size_t cut = 1; cut < whole.size(); ++cut)
        EXPECT_EQ(text_error<std::string>(whole.substr(0, cut)).rfind("EOF while parsing a string", 0), 0u) << cut;
}

// Objects grow member by member; earlier members (whole subtrees) must keep
// their place and content through every growth.
TEST(SerdeStruct, LargeObjectsKeepEveryMemberInOrder) {
    // Numbers from 100 to 169 all have three digits, so the sorted order of the map is also the
    // numeric order.
    std::map<std::string, std::vector<Point>> many;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 70; ++i) many["k" + std::to_string(100 + i)] = {Point{i, -i}, Point{2 * i, 3}};
#pragma GCC diagnostic pop
    const Json built = to_json(many);
    // The built value has to give the same text as the direct writer, which would expose a member
    // lost, moved or overwritten while the object grew.
    EXPECT_EQ(dump(built), to_string(many));
    ASSERT_EQ(built.size(), many.size());
    auto back = from_json<std::map<std::string, std::vector<Point>>>(built);
    ASSERT_TRUE(back.ok()) << back.error().display();
    EXPECT_EQ(*back, many);
}

TEST(SerdeStruct, TimePointsAreRfc3339) {
    using namespace std::chrono;
    Stamped s{TimePoint(sys_days(year{2024} / 1 / 2)) + hours(3) + minutes(4) + seconds(5) + milliseconds(123)};
    EXPECT_EQ(to_string(s), R"({"at":"2024-01-02T03:04:05.123Z"})");
    // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 120 microseconds give
    // `.000120` and 10 milliseconds `.010`. One nanosecond before the epoch has to fall into the
    // previous day, not give a negative fraction.
    const struct {
        TimePoint at;
        std::string_view text;
    } written[] = {
        {TimePoint(), "1970-01-01T00:00:00Z"},
        {TimePoint(nanoseconds(-1)), "1969-12-31T23:59:59.999999999Z"},
        {TimePoint(sys_days(year{2024} / 2 / 29)) + hours(23) + minutes(59) + seconds(59), "2024-02-29T23:59:59Z"},
        {TimePoint(sys_days(year{2000} / 12 / 31)) + microseconds(120), "2000-12-31T00:00:00.000120Z"},
        {TimePoint(sys_days(year{1999} / 9 / 9)) + nanoseconds(1), "1999-09-09T00:00:00.000000001Z"},
        {TimePoint(sys_days(year{2038} / 1 / 19)) + milliseconds(10), "2038-01-19T00:00:00.010Z"},
        {TimePoint::min(), "1677-09-21T00:12:43.145224192Z"},
        {TimePoint::max(), "2262-04-11T23:47:16.854775807Z"},
    };
    for (const auto& w : written) {
        EXPECT_EQ(format_time(w.at), w.text);
        auto back = from_str<Stamped>(R"({"at":")" + std::string(w.text) + R"("})");
        ASSERT_TRUE(back.ok()) << w.text << ": " << back.error().display();
        EXPECT_EQ(back->at, w.at) << w.text;
    }
    // Beyond the range of a time point: its ends.
    const struct {
        std::string_view text;
        TimePoint at;
    } clamped[] = {
        {"0001-01-01T00:00:00Z", TimePoint::min()},
        {"1677-09-21T00:12:43.145224191Z", TimePoint::min()},
        {"2262-04-11T23:47:16.854775808Z", TimePoint::max()},
        {"9999-12-31T23:59:59.999999999-23:59", TimePoint::max()},
    };
    for (const auto& c : clamped) {
        auto r = from_str<Stamped>(R"({"at":")" + std::string(c.text) + R"("})");
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().display();
        EXPECT_EQ(r->at, c.at) << c.text;
    }
    // Four spellings of one instant: 05:04 at +02:00 and 22:04 of the day before at -0500 are both
    // 03:04 UTC. A lower-case t, a space, an offset without a colon and the word UTC are accepted.
    const std::string_view same[] = {
        R"({"at":"2024-01-02T03:04:05.123Z"})",
        R"({"at":"2024-01-02T05:04:05.123+02:00"})",
        R"({"at":"2024-01-01t22:04:05.123-0500"})",
        R"({"at":"2024-01-02 03:04:05.123 UTC"})",
    };
    for (auto text : same) {
        auto r = from_str<Stamped>(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error().display();
        EXPECT_EQ(r->at, s.at) << text;
    }
    // The time is parsed once the whole string has been read, so the column is that of the closing
    // quote, 28, and not that of the stray X.
    EXPECT_EQ(text_error<Stamped>(R"({"at":"2024-01-02X03:04:05Z"})"),
              "input contains invalid characters at line 1 column 28");
    EXPECT_EQ(text_error<Stamped>(R"({"at":"2024-01-02"})"), "premature end of input at line 1 column 18");
    // 2023 is no leap year, so its 29 February is refused, while the 2024 one above is accepted.
    EXPECT_EQ(value_error<Stamped>(R"({"at":"2023-02-29T00:00:00Z"})"), "input is out of range");
    EXPECT_EQ(value_error<Stamped>(R"({"at":5})"),
              "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
}

// Asks whether a type has a described name. Where the name cannot be formed the concept is false
// instead of a compile error, which lets the test check Stamped.
template <class T>
concept described_elsewhere = requires { DescribedAs<T>::name; };

// The described name and place come from the naming line; reading keeps the
// type's own name in its messages, and other types have no described name.
TEST(SerdeStruct, DescribedAsNamesTheTypeOnlyForDescriptions) {
    using Named = DescribedAs<Outside>;
    EXPECT_EQ(Named::name, "FEOutside");
    EXPECT_EQ(Named::site().line(), kDescribedAsLine);
    // Compares the end of the path only, since the directories in front depend on how the build
    // names the file.
    EXPECT_TRUE(std::string_view(Named::site().file_name()).ends_with("SerdeTest.cpp")) << Named::site().file_name();
    // Outside is an alias, so the described name belongs to Point itself, and yet the error still
    // says `struct Point`.
    EXPECT_EQ(value_error<Outside>(R"("p")"), "invalid type: string \"p\", expected struct Point");
    EXPECT_FALSE(described_elsewhere<Stamped>);
}

}  // namespace
}  // namespace tarnel::serde

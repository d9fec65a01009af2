/*
 * Runs JSON texts through parse_json_with_repeats and checks the paths it notes for repeated
 * object keys against expected ones. The same texts also go through parse_json, and both must
 * agree on the value or on the error, so noting repeats changes nothing else. Paths are mostly
 * compared as text built by text_of; one test compares the raw steps, where members and array
 * elements are told apart by a flag.
 */
#include "tarnel_core/serde/JsonRepeats.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::serde {
namespace {

// A path written as "a.b[2].c".
std::string text_of(const JsonPath& path) {
    // The dot depends on whether any text exists yet, not on the step's position, so an empty
    // first key followed by "a" gives "a" and not ".a".
    std::string out;
    for (const JsonStep& s : path) {
        // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        if (s.element) out += "[" + std::to_string(s.index) + "]";
        else out += (out.empty() ? "" : ".") + s.key;
#pragma GCC diagnostic pop
    }
    return out;
}

// Forty distinct keys k0 to k39 come before the last member, so "k7" repeats an earlier key while
// "k40" is new.
std::string wide_object(const std::string& repeated_key) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + "\"" + repeated_key + "\":\"again\"}";
}

TEST(JsonRepeats, EveryRepeatedKeyIsNotedWithItsWay) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> repeats;
        std::string value;  // what parse_json reads from the same text
    } cases[] = {
        {"no repeat", R"({"a":{"b":[1,{"c":2}]},"d":null})", {}, ""},
        {"scalars and arrays", R"([1,"a",[true]])", {}, ""},
        {"top level", R"({"a":1,"b":2,"a":3})", {"a"}, R"({"a":3,"b":2})"},
        {"three times", R"({"a":1,"a":2,"a":3})", {"a", "a"}, R"({"a":3})"},
        {"nested member", R"({"x":{"y":{"z":1,"z":2}}})", {"x.y.z"}, ""},
        {"inside an element", R"([{"id":1},{"id":1,"id":2}])", {"[1].id"}, ""},
        {"element of a member", R"({"params":{"input":[0,{"k":1,"k":1}]}})", {"params.input[1].k"}, ""},
        {"inner repeat of a dropped value", R"({"a":{"x":1,"x":2},"a":3})", {"a.x", "a"}, R"({"a":3})"},
        {"same key in different objects", R"({"a":{"k":1},"b":{"k":2}})", {}, ""},
        {"wide object", wide_object("k7"), {"k7"}, ""},
        {"wide object without repeat", wide_object("k40"), {}, ""},
        {"empty key", R"({"":1,"":2})", {""}, ""},
    };
    for (const auto& c : cases) {
        auto noted = parse_json_with_repeats(c.text);
        ASSERT_TRUE(noted.ok()) << c.name << ": " << noted.error().display();
        std::vector<std::string> got;
        for (const auto& p : noted->repeats) got.push_back(text_of(p));
        // Order and count matter: a key given three times is noted twice, and in the dropped-value
        // case the inner a.x comes before the outer a.
        EXPECT_EQ(got, c.repeats) << c.name;
        // The value is the one every other reader of the service gets.
        auto plain = parse_json(c.text);
        ASSERT_TRUE(plain.ok()) << c.name;
        EXPECT_EQ(dump(noted->value), dump(*plain)) << c.name;
        if (!c.value.empty()) {
            EXPECT_EQ(dump(noted->value), c.value) << c.name;
        }
    }
}

TEST(JsonRepeats, StepsTellElementsFromMembers) {
    auto noted = parse_json_with_repeats(R"({"0":[{"k":1,"k":2}]})");
    ASSERT_TRUE(noted.ok());
    ASSERT_EQ(noted->repeats.size(), 1u);
    // The first step is a member named "0" and the second is element 0 of its array, whose key
    // stays empty.
    const JsonPath expected = {{"0", 0, false}, {"", 0, true}, {"k", 0, false}};
    EXPECT_EQ(noted->repeats[0], expected);
}

TEST(JsonRepeats, MalformedTextFailsAsInParseJson) {
    // Two of these texts repeat "a" before they break off, and the syntax error must still win
    // over the noted repeat.
    for (std::string_view text : {"", R"({"a":1,"a":})", R"({"a":1} x)", "[1,]", R"({"a":1,"a":2)"}) {
        auto noted = parse_json_with_repeats(text);
        ASSERT_FALSE(noted.ok()) << text;
        EXPECT_EQ(noted.error().display(), parse_json(text).error().display()) << text;
    }
}

}  // namespace
}  // namespace tarnel::serde

/*
 * Reads damaged JSON records with from_str_salvaging, which returns a value together with a list
 * of damages, each with a path and a message. The first test compares that value and those paths
 * for a table of texts derived from one sound record. The second shows where salvaging gives up
 * and must report the same error as the strict from_str. The last bounds the length of a damage
 * message and checks that the strict reads still refuse such input.
 */
#include "tarnel_core/serde/Serde.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace salvage_test {

using namespace tarnel;

// Without a rename rule the wire words are the enumerator names, so "Blue" is outside the set.
enum class Colour { Red, Green };
BOOST_DESCRIBE_ENUM(Colour, Red, Green)

struct Inner {
    // Given use_default below, a damaged count falls back to 7: `"count":-1` reads as 7 with the
    // path `inner.count`.
    std::uint32_t count = 7;
    std::optional<Colour> colour;
    std::string label;  // required
    bool operator==(const Inner&) const = default;
};
// label has neither a default nor an optional type, so damage to it cannot be mended inside Inner
// and passes to whatever holds the Inner.
BOOST_DESCRIBE_STRUCT(Inner, (), (count, colour, label))
TARNEL_SERDE_CONFIG(Inner, c) { c.field(&Inner::count).use_default(); }

// name is the one member with no fallback; the others are optional or marked use_default. That is
// why damage to name fails the whole read.
struct Record {
    std::string name;  // required
    std::uint16_t width = 854;
    std::optional<std::string> note;
    std::vector<Inner> items;
    std::map<std::string, std::int32_t> sizes;
    Inner inner;
    std::optional<Inner> extra;
    bool operator==(const Record&) const = default;
};
BOOST_DESCRIBE_STRUCT(Record, (), (name, width, note, items, sizes, inner, extra))
TARNEL_SERDE_CONFIG(Record, c) {
    c.field(&Record::width).use_default();
    c.field(&Record::items).use_default();
    c.field(&Record::sizes).use_default();
    c.field(&Record::inner).use_default();
    // The strict read refuses an unknown key. Salvaging turns the same refusal into a damage,
    // which is how `zz` gets into the expected paths.
    c.deny_unknown_fields();
}

// The default arguments repeat the member initializers of Inner and have to change with them, or
// the expected values no longer match.
Inner inner(std::string label, std::uint32_t count = 7, std::optional<Colour> colour = std::nullopt) {
    return Inner{count, colour, std::move(label)};
}

// Each damage of a record the service reads back, with the value it reads as
// and the paths it names.
TEST(SerdeSalvage, EachDamagedMemberReadsAsItsDefaultAndIsNamed) {
    // The baseline text. The rows below repeat it with changes, so the expected value is `sound`
    // plus whatever the damage alters. It has no `extra`, which therefore reads as nullopt.
    const std::string whole = R"({"name":"n","width":1,"note":"x","items":[{"label":"a"}],"sizes":{"s":1},"inner":{"label":"i"}})";
    Record sound{"n", 1, "x", {inner("a")}, {{"s", 1}}, inner("i"), std::nullopt};
    struct Case {
        const char* name;
        std::string text;
        Record expected;
        // Compared as an ordered list: the paths follow the order of the members in the text. An
        // empty path stands for the outermost object, as in the row with a repeated key.
        std::vector<std::string> paths;
    };
    // Works on a copy, so `sound` stays unchanged for the rows that follow.
    const auto with = [&](auto change) {
        Record r = sound;
        change(r);
        return r;
    };
    // Damage is mended at the nearest place that has a fallback. A bad colour becomes nullopt and
    // its element stays; an element without label is dropped, as is a map entry of the wrong type;
    // an `inner` without label becomes Inner{} as a whole, so its count of 3 is lost and 7 is
    // expected.
    const std::vector<Case> cases = {
        {"whole", whole, sound, {}},
        {"a member with a default of the wrong type",
         R"({"name":"n","width":"wide","note":"x","items":[{"label":"a"}],"sizes":{"s":1},"inner":{"label":"i"}})",
         with([](Record& r) { r.width = 854; }), {"width"}},
        {"an optional member out of range",
         R"({"name":"n","width":1,"note":5,"items":[{"label":"a"}],"sizes":{"s":1},"inner":{"label":"i"}})",
         with([](Record& r) { r.note.reset(); }), {"note"}},
        {"a member of no meaning",
         R"({"name":"n","width":1,"note":"x","items":[{"label":"a"}],"sizes":{"s":1},"inner":{"label":"i"},"zz":[1]})",
         sound, {"zz"}},
        {"an enumeration word outside its set, deep down",
         R"({"name":"n","width":1,"note":"x","items":[{"label":"a","colour":"Blue"}],"sizes":{"s":1},"inner":{"label":"i"}})",
         sound, {"items[0].colour"}},
        {"an element without its required member is left out",
         R"({"name":"n","width":1,"note":"x","items":[{"count":2},{"label":"a"}],"sizes":{"s":1},"inner":{"label":"i"}})",
         sound, {"items[0]"}},
        {"an entry of the wrong type is left out",
         R"({"name":"n","width":1,"note":"x","items":[{"label":"a"}],"sizes":{"s":1,"t":"big"},"inner":{"label":"i"}})",
         sound, {"sizes[t]"}},
        {"a list that is no list",
         R"({"name":"n","width":1,"note":"x","items":{"label":"a"},"sizes":{"s":1},"inner":{"label":"i"}})",
         with([](Record& r) { r.items.clear(); }), {"items"}},
        {"a nested record without its required member",
         R"({"name":"n","width":1,"note":"x","items":[{"label":"a"}],"sizes":{"s":1},"inner":{"count":3}})",
         with([](Record& r) { r.inner = Inner{}; }), {"inner"}},
        {"a nested member read as its own default",
         R"({"name":"n","width":1,"note":"x","items":[{"label":"a"}],"sizes":{"s":1},"inner":{"label":"i","count":-1}})",
         sound, {"inner.count"}},
        {"a member given twice keeps its last value",
         R"({"name":"n","width":2,"width":1,"note":"x","items":[{"label":"a"}],"sizes":{"s":1},"inner":{"label":"i"}})",
         sound, {""}},
        {"several at once",
         R"({"name":"n","width":null,"note":[],"items":[{"label":"a"}],"sizes":[],"inner":{"label":"i"},"extra":{"label":false}})",
         with([](Record& r) {
             // The damaged `extra` needs no line here, since it is already nullopt in `sound`; it
             // shows up in the paths alone.
             r.width = 854;
             r.note.reset();
             r.sizes.clear();
         }),
         {"width", "note", "sizes", "extra"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = serde::from_str_salvaging<Record>(c.text);
        // Has to stop the case on failure, because the lines below dereference the result.
        ASSERT_TRUE(read.ok()) << read.error().display();
        EXPECT_EQ(read->value, c.expected) << serde::debug_string(read->value);
        std::vector<std::string> paths;
        for (const auto& d : read->damaged) {
            paths.push_back(d.path);
            EXPECT_FALSE(d.message.empty());
        }
        EXPECT_EQ(paths, c.paths);
    }
}

// Two kinds of failure leave nothing to salvage: text that is not JSON (Eof or Syntax), and a
// well-formed document whose root cannot be built (Data), because name is missing or wrong or the
// root is no object.
TEST(SerdeSalvage, DamageWithoutASoundValueFailsAsTheStrictReadDoes) {
    struct Case {
        const char* name;
        // Holds a std::string because the binary row begins with a zero byte; built from a plain
        // literal it would be empty and test the Eof case instead.
        std::string text;
        serde::ErrorCategory category;
    } cases[] = {
        {"empty", "", serde::ErrorCategory::Eof},
        {"cut", R"({"name":"n","wid)", serde::ErrorCategory::Eof},
        {"binary", std::string("\x00\xff\x10{", 4), serde::ErrorCategory::Syntax},
        {"trailing bytes", R"({"name":"n"} x)", serde::ErrorCategory::Syntax},
        {"the required member missing", R"({"width":1})", serde::ErrorCategory::Data},
        {"the required member of the wrong type", R"({"name":1})", serde::ErrorCategory::Data},
        {"not an object", R"([1,2])", serde::ErrorCategory::Data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = serde::from_str_salvaging<Record>(c.text);
        ASSERT_FALSE(read.ok());
        auto strict = serde::from_str<Record>(c.text);
        ASSERT_FALSE(strict.ok());
        // The displayed text includes the position, so line and column have to agree with the
        // strict read as well.
        EXPECT_EQ(read.error().display(), strict.error().display());
        const auto* json = read.error().find<serde::JsonError>();
        ASSERT_NE(json, nullptr);
        EXPECT_EQ(json->category, c.category);
    }
}

TEST(SerdeSalvage, WhatADamageQuotesIsCapped) {
    // One MiB of text in a number's place. A message that quoted it in full would be over a
    // million bytes; it must stay below 1024 and say that bytes were left out.
    const std::string huge(1 << 20, 'x');
    auto read = serde::from_str_salvaging<Record>(R"({"name":"n","width":")" + huge + R"("})");
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->damaged.size(), 1u);
    EXPECT_LT(read->damaged[0].message.size(), 1024u);
    EXPECT_NE(read->damaged[0].message.find("bytes left out"), std::string::npos);
    // The strict reads stay as they were.
    EXPECT_FALSE(serde::from_str<Record>(R"({"name":"n","width":"w"})").ok());
    // The text is well-formed, so parse_json succeeds and value() is valid; the refusal comes from
    // decoding "w" as an unsigned integer.
    EXPECT_FALSE(serde::from_json<Record>(serde::parse_json(R"({"name":"n","width":"w"})").value()).ok());
}

}  // namespace salvage_test

#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/serde/Spelled.hpp"

#include <gtest/gtest.h>

#include "SerdeErrors.hpp"

namespace serde_enum_test {

using namespace tarnel;

enum class Channel { Alpha, Beta, Stable };
BOOST_DESCRIBE_ENUM(Channel, Alpha, Beta, Stable)
TARNEL_SERDE_CONFIG(Channel, c) { c.rename_all(serde::Case::Lower); }

enum class Side { Client, Server };
BOOST_DESCRIBE_ENUM(Side, Client, Server)
TARNEL_SERDE_CONFIG(Side, c) { c.variant(Side::Server).rename("dedicated"); }

enum class Only { One };
BOOST_DESCRIBE_ENUM(Only, One)

enum class Level : std::uint8_t { Low = 0, Mid = 1, High = 2 };
BOOST_DESCRIBE_ENUM(Level, Low, Mid, High)
TARNEL_SERDE_CONFIG(Level, c) { c.as_integer(); }

struct Pinned {
    Channel channel = Channel::Alpha;
    Level level = Level::Low;
    std::map<Channel, bool> updates;
};
BOOST_DESCRIBE_STRUCT(Pinned, (), (channel, level, updates))

// One enum in its own spelling and in two others.
struct Respelled {
    Channel plain = Channel::Alpha;
    serde::Spelled<Channel, serde::Case::Pascal> pascal;
    serde::Spelled<Side, serde::Case::Kebab> kebab;
};
BOOST_DESCRIBE_STRUCT(Respelled, (), (plain, pascal, kebab))

// Adjacently tagged, unit and tuple-like payloads.
enum class ResolutionKind { Standard, Custom };
BOOST_DESCRIBE_ENUM(ResolutionKind, Standard, Custom)
struct Resolution : serde::Sum<ResolutionKind, serde::Unit, std::pair<std::uint16_t, std::uint16_t>> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(Resolution, c) { c.adjacent("type", "value"); }

// Externally tagged: struct, string and unit payloads.
struct CurseRef {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
    bool operator==(const CurseRef&) const = default;
};
BOOST_DESCRIBE_STRUCT(CurseRef, (), (project_id, file_id))
enum class SourceKind { Curseforge, Modrinth, Local };
BOOST_DESCRIBE_ENUM(SourceKind, Curseforge, Modrinth, Local)
struct Source : serde::Sum<SourceKind, CurseRef, std::string, serde::Unit> {
    using Sum::Sum;
};

// Internally tagged.
struct Circle {
    double radius = 0;
    bool operator==(const Circle&) const = default;
};
BOOST_DESCRIBE_STRUCT(Circle, (), (radius))
enum class ShapeKind { Circle, Empty };
BOOST_DESCRIBE_ENUM(ShapeKind, Circle, Empty)
TARNEL_SERDE_CONFIG(ShapeKind, c) { c.rename_all(serde::Case::Snake); }
struct Shape : serde::Sum<ShapeKind, Circle, serde::Unit> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(Shape, c) { c.internal("kind"); }

// Untagged.
enum class CategoryKind { Curseforge, Modrinth };
BOOST_DESCRIBE_ENUM(CategoryKind, Curseforge, Modrinth)
struct CategoryId : serde::Sum<CategoryKind, std::int32_t, std::string> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(CategoryId, c) { c.untagged(); }

// Adjacently tagged with other key names and an optional payload.
enum class StatusKind { Idle, Busy };
BOOST_DESCRIBE_ENUM(StatusKind, Idle, Busy)
struct Status : serde::Sum<StatusKind, serde::Unit, std::optional<std::string>> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(Status, c) { c.adjacent("status", "value"); }

}  // namespace serde_enum_test

namespace tarnel::serde {
namespace {

using namespace serde_enum_test;

using test::text_error;
using test::value_error;

TEST(SerdeRename, RulesMatchSerde) {
    const struct {
        Case rule;
        std::string_view field, variant;
    } cases[] = {
        {Case::AsIs, "max_memory_mb", "NeoForge"},
        {Case::Lower, "max_memory_mb", "neoforge"},
        {Case::Upper, "MAX_MEMORY_MB", "NEOFORGE"},
        {Case::Pascal, "MaxMemoryMb", "NeoForge"},
        {Case::Camel, "maxMemoryMb", "neoForge"},
        {Case::Snake, "max_memory_mb", "neo_forge"},
        {Case::ScreamingSnake, "MAX_MEMORY_MB", "NEO_FORGE"},
        {Case::Kebab, "max-memory-mb", "neo-forge"},
        {Case::ScreamingKebab, "MAX-MEMORY-MB", "NEO-FORGE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply_case_to_field(c.rule, "max_memory_mb"), c.field);
        EXPECT_EQ(apply_case_to_variant(c.rule, "NeoForge"), c.variant);
    }
}

TEST(SerdeEnum, UnitVariantsAreStrings) {
    EXPECT_EQ(to_string(Channel::Beta), "\"beta\"");
    EXPECT_EQ(to_string(Side::Server), "\"dedicated\"");
    EXPECT_EQ(*from_str<Side>("\"dedicated\""), Side::Server);
    EXPECT_EQ(*from_json<Channel>(Json::parse(R"({"stable":null})")), Channel::Stable);
    const struct {
        std::string_view input, text, value;
    } cases[] = {
        {"\"gamma\"", "unknown variant `gamma`, expected one of `alpha`, `beta`, `stable` at line 1 column 7",
         "unknown variant `gamma`, expected one of `alpha`, `beta`, `stable`"},
        {"\"Alpha\"", "unknown variant `Alpha`, expected one of `alpha`, `beta`, `stable` at line 1 column 7", ""},
        {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
        {R"({"beta":1})", "invalid type: integer `1`, expected unit at line 1 column 9",
         "invalid type: integer `1`, expected unit"},
        {R"({"beta":null,"alpha":null})", "expected value at line 1 column 12",
         "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<Channel>(c.input), c.text) << c.input;
        if (!c.value.empty()) {
            EXPECT_EQ(value_error<Channel>(c.input), c.value) << c.input;
        }
    }
    EXPECT_EQ(text_error<Side>("\"x\""), "unknown variant `x`, expected `Client` or `dedicated` at line 1 column 3");
    EXPECT_EQ(text_error<Only>("\"x\""), "unknown variant `x`, expected `One` at line 1 column 3");
}

TEST(SerdeEnum, ASpelledMemberWritesTheEnumInItsCaseAndLeavesTheEnumsOwnSpelling) {
    const struct {
        Channel channel;
        Side side;
        std::string_view text;
    } cases[] = {
        {Channel::Alpha, Side::Client, R"({"plain":"alpha","pascal":"Alpha","kebab":"client"})"},
        {Channel::Beta, Side::Server, R"({"plain":"beta","pascal":"Beta","kebab":"server"})"},
        {Channel::Stable, Side::Client, R"({"plain":"stable","pascal":"Stable","kebab":"client"})"},
    };
    for (const auto& c : cases) {
        Respelled r;
        r.plain = c.channel;
        r.pascal = c.channel;
        r.kebab = c.side;
        EXPECT_EQ(to_string(r), c.text);
        auto back = from_str<Respelled>(c.text);
        ASSERT_TRUE(back.ok()) << c.text;
        EXPECT_EQ(back->plain, c.channel);
        EXPECT_EQ(Channel(back->pascal), c.channel);
        EXPECT_EQ(Side(back->kebab), c.side);
    }
    // The enum's own renames do not reach the spelled member, nor its spelling the enum.
    EXPECT_EQ(text_error<Respelled>(R"({"plain":"Beta","pascal":"Beta","kebab":"server"})"),
              "unknown variant `Beta`, expected one of `alpha`, `beta`, `stable` at line 1 column 15");
    EXPECT_EQ(text_error<Respelled>(R"({"plain":"beta","pascal":"beta","kebab":"server"})"),
              "unknown variant `beta`, expected one of `Alpha`, `Beta`, `Stable` at line 1 column 31");
    EXPECT_EQ(value_error<Respelled>(R"({"plain":"beta","pascal":"Beta","kebab":"dedicated"})"),
              "unknown variant `dedicated`, expected `client` or `server`");
    EXPECT_EQ(to_string(Side::Server), "\"dedicated\"");
    Respelled r;
    r.pascal = Channel::Stable;
    EXPECT_EQ(debug_string(r), "Respelled { plain: Alpha, pascal: Stable, kebab: Client }");
}

TEST(SerdeEnum, IntegerEnumsAndEnumKeys) {
    Pinned p;
    p.channel = Channel::Beta;
    p.level = Level::High;
    p.updates = {{Channel::Stable, true}};
    const std::string text = to_string(p);
    EXPECT_EQ(text, R"({"channel":"beta","level":2,"updates":{"stable":true}})");
    auto back = from_str<Pinned>(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->level, Level::High);
    EXPECT_EQ(back->updates, p.updates);
    EXPECT_EQ(value_error<Level>("7"), "invalid value: 7, expected one of: 0, 1, 2");
    EXPECT_EQ(value_error<Level>("\"a\""), "invalid type: string \"a\", expected u8");
    EXPECT_EQ(value_error<Level>("300"), "invalid value: integer `300`, expected u8");
    EXPECT_EQ(text_error<Pinned>(R"({"channel":"beta","level":1,"updates":{"nightly":true}})"),
              "unknown variant `nightly`, expected one of `alpha`, `beta`, `stable` at line 1 column 48");
}

TEST(SerdeSum, AdjacentlyTagged) {
    const Resolution standard;
    const Resolution custom{kind<ResolutionKind::Custom>, std::pair<std::uint16_t, std::uint16_t>{1280, 720}};
    EXPECT_EQ(to_string(standard), R"({"type":"Standard"})");
    EXPECT_EQ(to_string(custom), R"({"type":"Custom","value":[1280,720]})");
    const struct {
        std::string_view input;
        std::string_view error;  // from_json message; empty: decodes to `custom`
    } cases[] = {
        {R"({"type":"Custom","value":[1280,720]})", ""},
        {R"({"value":[1280,720],"type":"Custom"})", ""},
        {R"({"x":0,"type":"Custom","value":[1280,720],"y":1})", ""},
        {R"(["Custom",[1280,720]])", ""},
        {R"({"type":"Custom"})", "missing field `value`"},
        {R"({"value":[1,2]})", "missing field `type`"},
        {R"({"type":"Huge","value":1})", "unknown variant `Huge`, expected `Standard` or `Custom`"},
        {R"({"type":"Custom","value":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
        {R"({"type":"Custom","value":[1,-2]})", "invalid value: integer `-2`, expected u16"},
        {R"({"type":"Standard","value":1})", "invalid type: integer `1`, expected unit variant Resolution::Standard"},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
        {R"("Standard")", "invalid type: string \"Standard\", expected adjacently tagged enum Resolution"},
        {R"(["Custom"])", "invalid length 1, expected adjacently tagged enum Resolution"},
    };
    for (const auto& c : cases) {
        auto r = from_json<Resolution>(Json::parse(c.input));
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().display();
            EXPECT_EQ(*r, custom) << c.input;
        } else {
            ASSERT_FALSE(r.ok()) << c.input;
            EXPECT_EQ(r.error().display(), c.error) << c.input;
        }
    }
    EXPECT_TRUE(from_json<Resolution>(Json::parse(R"({"type":"Standard","value":null})"))->is<ResolutionKind::Standard>());
    EXPECT_EQ(text_error<Resolution>(R"({"type":"Custom","type":"Standard"})"),
              "duplicate field `type` at line 1 column 23");
    EXPECT_EQ(text_error<Resolution>(R"({"value":[1,2],"type":"Custom","value":[3,4]})"),
              "duplicate field `value` at line 1 column 38");
    EXPECT_EQ(text_error<Resolution>(R"({"type":"Custom","value":[1,"a"]})"),
              "invalid type: string \"a\", expected u16 at line 1 column 31");
    EXPECT_EQ(text_error<Resolution>(R"({"type":"Huge"})"),
              "unknown variant `Huge`, expected `Standard` or `Custom` at line 1 column 14");

    // An optional payload may be left out.
    EXPECT_EQ(to_string(Status{kind<StatusKind::Busy>, "saving"}), R"({"status":"Busy","value":"saving"})");
    auto busy = from_str<Status>(R"({"status":"Busy"})");
    ASSERT_TRUE(busy.ok());
    EXPECT_EQ(busy->get<StatusKind::Busy>(), std::nullopt);
}

TEST(SerdeSum, ExternallyTagged) {
    const Source curse{kind<SourceKind::Curseforge>, CurseRef{1, 2}};
    const Source modrinth{kind<SourceKind::Modrinth>, "abc"};
    const Source local{kind<SourceKind::Local>};
    EXPECT_EQ(to_string(curse), R"({"Curseforge":{"project_id":1,"file_id":2}})");
    EXPECT_EQ(to_string(modrinth), R"({"Modrinth":"abc"})");
    EXPECT_EQ(to_string(local), R"("Local")");
    for (const Source& s : {curse, modrinth, local}) {
        auto back = from_str<Source>(to_string(s));
        ASSERT_TRUE(back.ok()) << back.error().display();
        EXPECT_EQ(*back, s);
        EXPECT_EQ(back->kind(), s.kind());
    }
    EXPECT_EQ(*from_str<Source>(R"({"Local":null})"), local);
    EXPECT_EQ(text_error<Source>(R"("Modrinth")"), "invalid type: unit variant, expected newtype variant at line 1 column 10");
    EXPECT_EQ(text_error<Source>(R"({"Modrinth":"x","Local":null})"), "expected value at line 1 column 15");
    EXPECT_EQ(text_error<Source>(R"({"curseforge":{}})"),
              "unknown variant `curseforge`, expected one of `Curseforge`, `Modrinth`, `Local` at line 1 column 13");
    EXPECT_EQ(text_error<Source>(R"({"Curseforge":{"project_id":1}})"), "missing field `file_id` at line 1 column 30");
    EXPECT_EQ(debug_string(curse), "Curseforge(CurseRef { project_id: 1, file_id: 2 })");
    EXPECT_EQ(debug_string(local), "Local");
}

TEST(SerdeSum, InternallyTagged) {
    const Shape circle{kind<ShapeKind::Circle>, Circle{1.5}};
    EXPECT_EQ(to_string(circle), R"({"kind":"circle","radius":1.5})");
    EXPECT_EQ(to_string(Shape{kind<ShapeKind::Empty>}), R"({"kind":"empty"})");
    EXPECT_EQ(dump(to_json(circle)), to_string(circle));
    EXPECT_EQ(*from_str<Shape>(R"({"radius":1.5,"kind":"circle"})"), circle);
    EXPECT_TRUE(from_str<Shape>(R"({"kind":"empty","junk":[1]})")->is<ShapeKind::Empty>());
    EXPECT_EQ(text_error<Shape>(R"({"radius":1.5})"), "missing field `kind` at line 1 column 14");
    EXPECT_EQ(text_error<Shape>(R"({"kind":"circle","kind":"empty"})"), "duplicate field `kind` at line 1 column 23");
    EXPECT_EQ(value_error<Shape>(R"({"kind":"circle"})"), "missing field `radius`");
    EXPECT_EQ(value_error<Shape>("5"), "invalid type: integer `5`, expected internally tagged enum Shape");
}

TEST(SerdeSum, UntaggedTriesEachVariant) {
    EXPECT_EQ(to_string(CategoryId{kind<CategoryKind::Curseforge>, 5}), "5");
    EXPECT_EQ(to_string(CategoryId{kind<CategoryKind::Modrinth>, "magic"}), "\"magic\"");
    EXPECT_EQ(from_str<CategoryId>("5")->kind(), CategoryKind::Curseforge);
    EXPECT_EQ(from_str<CategoryId>("\"magic\"")->get<CategoryKind::Modrinth>(), "magic");
    EXPECT_EQ(text_error<CategoryId>(" true"), "data did not match any variant of untagged enum CategoryId at line 1 column 5");
    EXPECT_EQ(value_error<CategoryId>("1.5"), "data did not match any variant of untagged enum CategoryId");
}

}  // namespace
}  // namespace tarnel::serde

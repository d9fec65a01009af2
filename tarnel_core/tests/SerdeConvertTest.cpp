#include "tarnel_core/serde/Convert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tarnel_core/serde/Serde.hpp"

namespace serde_convert_test {

using namespace tarnel;

// The source side: records as a service answers them.
enum class Loader { Forge, Fabric };
BOOST_DESCRIBE_ENUM(Loader, Forge, Fabric)

struct Millis {
    std::int64_t value = 0;
};

struct Mod {
    std::string name;
    std::optional<std::int32_t> project_id;
};
BOOST_DESCRIBE_STRUCT(Mod, (), (name, project_id))

struct Pack {
    std::string code;
    Loader loader = Loader::Forge;
    std::optional<Loader> fallback;
    std::vector<Mod> mods;
    std::optional<Mod> featured;
    Millis created;
    std::string internal_note;  // not on the wire
};
BOOST_DESCRIBE_STRUCT(Pack, (), (code, loader, fallback, mods, featured, created, internal_note))

// The wire side: the same names, other spellings and leaf types.
enum class FELoader { Quilt, Fabric, Forge };
BOOST_DESCRIBE_ENUM(FELoader, Quilt, Fabric, Forge)
TARNEL_SERDE_CONFIG(FELoader, c) { c.rename_all(serde::Case::Lower); }

struct FEMod {
    std::string name;
    std::optional<std::int32_t> project_id;
};
BOOST_DESCRIBE_STRUCT(FEMod, (), (name, project_id))
TARNEL_SERDE_CONFIG(FEMod, c) { c.rename_all(serde::Case::Camel); }

struct FEPack {
    std::string code;
    FELoader loader = FELoader::Quilt;
    std::optional<FELoader> fallback;
    std::vector<FEMod> mods;
    std::optional<FEMod> featured;
    double created = 0;  // seconds
};
BOOST_DESCRIBE_STRUCT(FEPack, (), (code, loader, fallback, mods, featured, created))
TARNEL_SERDE_CONFIG(FEPack, c) { c.rename_all(serde::Case::Camel); }

// Ids and places: records of one member.
struct FEId {
    std::int32_t value = 0;
    bool operator==(const FEId&) const = default;
};
BOOST_DESCRIBE_STRUCT(FEId, (), (value))
TARNEL_SERDE_CONFIG(FEId, c) { c.transparent(); }
struct Id {
    std::int32_t value = 0;
};
BOOST_DESCRIBE_STRUCT(Id, (), (value))
struct BeforeServer {
    std::int32_t server = 0;
    bool operator==(const BeforeServer&) const = default;
};
BOOST_DESCRIBE_STRUCT(BeforeServer, (), (server))
struct EndOfLibrary {
    bool operator==(const EndOfLibrary&) const = default;
};

// Maps, and a map written as its one member.
struct FEModsByLoader {
    std::map<FELoader, std::vector<FEMod>> map;
};
BOOST_DESCRIBE_STRUCT(FEModsByLoader, (), (map))
TARNEL_SERDE_CONFIG(FEModsByLoader, c) { c.transparent(); }

// A run state as a service holds it, and its tagged wire form in another order.
struct Stopped {};
struct Running {
    std::uint32_t pid = 0;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(Running, (), (pid, name))
using RunState = std::variant<Stopped, Running, std::int32_t>;

struct FERunning {
    std::uint64_t pid = 0;
    std::string name;
    bool operator==(const FERunning&) const = default;
};
BOOST_DESCRIBE_STRUCT(FERunning, (), (pid, name))
enum class FERunStateKind { Stopped, Running, Installing };
BOOST_DESCRIBE_ENUM(FERunStateKind, Stopped, Running, Installing)
TARNEL_SERDE_CONFIG(FERunStateKind, c) { c.rename_all(serde::Case::Lower); }
struct FERunState : serde::Sum<FERunStateKind, serde::Unit, FERunning, FEId> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FERunState, c) { c.adjacent("state", "value"); }

// The same kinds, listed in another order, with other payloads.
enum class RunStateKind { Installing, Stopped, Running };
BOOST_DESCRIBE_ENUM(RunStateKind, Installing, Stopped, Running)
struct RunStateSum : serde::Sum<RunStateKind, std::int32_t, serde::Unit, Running> {
    using Sum::Sum;
};

// A patch field: {"Set": value}.
enum class SetCase { Set };
BOOST_DESCRIBE_ENUM(SetCase, Set)
template <class T>
struct Set : serde::Sum<SetCase, T> {
    using serde::Sum<SetCase, T>::Sum;
};

// A selection tree: the wire's optional pointers, the service's plain ones.
struct FESelection {
    std::map<std::string, std::optional<std::unique_ptr<FESelection>>> entries;
};
BOOST_DESCRIBE_STRUCT(FESelection, (), (entries))
struct Selection {
    std::map<std::string, std::unique_ptr<Selection>> entries;
};
BOOST_DESCRIBE_STRUCT(Selection, (), (entries))

using MoveTarget = std::variant<BeforeServer, Id, EndOfLibrary>;
enum class FEMoveTargetKind { BeforeServer, EndOfGroup, EndOfLibrary };
BOOST_DESCRIBE_ENUM(FEMoveTargetKind, BeforeServer, EndOfGroup, EndOfLibrary)
struct FEMoveTarget : serde::Sum<FEMoveTargetKind, FEId, FEId, serde::Unit> {
    using Sum::Sum;
};


// A flat stored row and the record it reads as: a member of another name, two
// members gathered into one record, texts read as words that may be wrong.
struct StoredRow {
    std::string mode;
    std::string fallback_mode;
    std::string account_uuid;
    std::string limit_text;
    std::int32_t size = 0;
};
BOOST_DESCRIBE_STRUCT(StoredRow, (), (mode, fallback_mode, account_uuid, limit_text, size))

enum class Mode { Fast, Safe };
BOOST_DESCRIBE_ENUM(Mode, Fast, Safe)
struct Modes {
    Mode mode = Mode::Fast;
    std::optional<Mode> fallback;
};
BOOST_DESCRIBE_STRUCT(Modes, (), (mode, fallback))
struct Shown {
    std::int64_t size = 0;
    Modes modes;
    std::string account_id;
    std::int32_t limit = 0;
};
BOOST_DESCRIBE_STRUCT(Shown, (), (size, modes, account_id, limit))

// A record gathered from two sources, and a patch of it: members of other
// names, a namesake of another meaning, a member no source has.
struct Shape {
    std::string name;
    std::int64_t size = 0;
    std::optional<std::string> label;
    std::string version;  // the source's version as text
    bool favorite = false;
};
BOOST_DESCRIBE_STRUCT(Shape, (), (name, size, label, version, favorite))
struct ShapeSource {
    std::string name;
    std::int32_t size = 0;
    std::optional<std::string> caption;
    std::int32_t version = 0;
};
BOOST_DESCRIBE_STRUCT(ShapeSource, (), (name, size, caption, version))
struct ShapePatch {
    std::optional<std::string> name;
    std::optional<std::int32_t> size;
    std::optional<std::optional<std::string>> caption;
    std::optional<std::int32_t> version;
    std::optional<bool> unrelated;
};
BOOST_DESCRIBE_STRUCT(ShapePatch, (), (name, size, caption, version, unrelated))

}  // namespace serde_convert_test

template <>
struct tarnel::serde::ConvertAdapter<double, serde_convert_test::Millis> {
    static double convert(serde_convert_test::Millis m) { return static_cast<double>(m.value) / 1000; }
};

namespace serde_convert_test {
namespace {

TEST(SerdeConvert, MembersByNameIntoTheWireForm) {
    struct Case {
        const char* name;
        Pack pack;
        const char* wire;
    } cases[] = {
        {"everything",
         Pack{"A1", Loader::Fabric, Loader::Forge, {{"x", 1}, {"y", std::nullopt}}, Mod{"z", 3}, {1500}, "kept back"},
         R"({"code":"A1","loader":"fabric","fallback":"forge","mods":[{"name":"x","projectId":1},)"
         R"({"name":"y","projectId":null}],"featured":{"name":"z","projectId":3},"created":1.5})"},
        {"empty parts", Pack{"B2", Loader::Forge, std::nullopt, {}, std::nullopt, {0}, ""},
         R"({"code":"B2","loader":"forge","fallback":null,"mods":[],"featured":null,"created":0.0})"},
    };
    for (auto& c : cases) {
        const Pack copy = c.pack;
        EXPECT_EQ(serde::to_string(serde::convert<FEPack>(copy)), c.wire) << c.name;
        EXPECT_EQ(copy.mods.size(), c.pack.mods.size()) << c.name << ": a copy passed in stays whole";
        EXPECT_EQ(serde::to_string(serde::convert<FEPack>(std::move(c.pack))), c.wire) << c.name;
    }
}

// A callable passed with the source converts its leaves, before the adapter
// that holds everywhere.
TEST(SerdeConvert, LeavesPassedWithTheSource) {
    Pack pack{"C3", Loader::Forge, std::nullopt, {{"m", 7}}, std::nullopt, {2500}, ""};
    const auto tenths = [](Millis m) { return static_cast<double>(m.value) / 100; };
    EXPECT_EQ(serde::to_string(serde::convert<FEPack>(pack, tenths)),
              R"({"code":"C3","loader":"forge","fallback":null,"mods":[{"name":"m","projectId":7}],)"
              R"("featured":null,"created":25.0})");
}

// Enumerations go by name at the top as inside records: the two lists are
// in different orders.
TEST(SerdeConvert, EnumerationsByName) {
    EXPECT_EQ(serde::convert<FELoader>(Loader::Forge), FELoader::Forge);
    EXPECT_EQ(serde::convert<FELoader>(Loader::Fabric), FELoader::Fabric);
    EXPECT_EQ(serde::convert<std::vector<FELoader>>(std::vector<Loader>{Loader::Fabric, Loader::Forge}),
              (std::vector<FELoader>{FELoader::Fabric, FELoader::Forge}));
    EXPECT_EQ(serde::convert<std::optional<FELoader>>(std::optional<Loader>()), std::nullopt);
}

// A record of one member stands for its value, to and from a bare value or a
// record without a member of its name, at the top and inside optionals and
// vectors; two records of one member with the same name convert by name.
TEST(SerdeConvert, OneMemberRecordsAndTheirValues) {
    EXPECT_EQ(serde::convert<std::int32_t>(FEId{7}), 7);
    EXPECT_EQ(serde::convert<std::int64_t>(FEId{-7}), -7) << "the value widens";
    EXPECT_EQ(serde::convert<FEId>(std::int32_t{8}), FEId{8});
    EXPECT_EQ(serde::convert<BeforeServer>(FEId{3}), BeforeServer{3});
    EXPECT_EQ(serde::convert<FEId>(BeforeServer{4}), FEId{4});
    EXPECT_EQ(serde::convert<Id>(FEId{9}).value, 9);
    EXPECT_EQ(serde::convert<std::vector<std::int32_t>>(std::vector<FEId>{{1}, {2}}), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(serde::convert<std::optional<FEId>>(std::optional<std::int32_t>(5)), FEId{5});
    EXPECT_EQ(serde::convert<std::optional<std::int32_t>>(std::optional<FEId>()), std::nullopt);
}

// A value fills an optional of its converted form.
TEST(SerdeConvert, AValueIntoAnOptional) {
    const auto wire = serde::convert<std::optional<FEMod>>(Mod{"m", 2});
    ASSERT_TRUE(wire.has_value());
    EXPECT_EQ(serde::to_string(*wire), R"({"name":"m","projectId":2})");
    EXPECT_EQ(serde::convert<std::optional<FEId>>(std::int32_t{6}), FEId{6});
}

// Keys and values convert each, into a map or a record holding one.
TEST(SerdeConvert, MapsByKeyAndValue) {
    std::map<Loader, std::vector<Mod>> mods{{Loader::Fabric, {{"a", 1}}}, {Loader::Forge, {{"b", std::nullopt}, {"c", 3}}}};
    const auto map = serde::convert<std::map<FELoader, std::vector<FEMod>>>(mods);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(FELoader::Forge).size(), 2u);
    EXPECT_EQ(serde::to_string(serde::convert<FEModsByLoader>(std::move(mods))),
              R"({"fabric":[{"name":"a","projectId":1}],"forge":[{"name":"b","projectId":null},)"
              R"({"name":"c","projectId":3}]})");
}

// A variant becomes the Sum's alternative at its position, an empty struct the
// unit; between Sums the kind's name decides, whatever the order of the lists.
TEST(SerdeConvert, AlternativesOfVariantsAndSums) {
    struct Case {
        const char* name;
        RunState state;
        const char* wire;
    } cases[] = {
        {"unit", Stopped{}, R"({"state":"stopped"})"},
        {"record", Running{42, "srv"}, R"({"state":"running","value":{"pid":42,"name":"srv"}})"},
        {"wrapped value", std::int32_t{5}, R"({"state":"installing","value":5})"},
    };
    for (auto& c : cases) {
        const RunState copy = c.state;
        EXPECT_EQ(serde::to_string(serde::convert<FERunState>(copy)), c.wire) << c.name;
    }

    struct SumCase {
        const char* name;
        RunStateSum state;
        FERunState expected;
    } sums[] = {
        {"first of the source, last of the target", RunStateSum{serde::kind<RunStateKind::Installing>, 9},
         FERunState{serde::kind<FERunStateKind::Installing>, FEId{9}}},
        {"unit", RunStateSum{serde::kind<RunStateKind::Stopped>}, FERunState{serde::kind<FERunStateKind::Stopped>}},
        {"record", RunStateSum{serde::kind<RunStateKind::Running>, Running{1, "x"}},
         FERunState{serde::kind<FERunStateKind::Running>, FERunning{1, "x"}}},
    };
    for (auto& c : sums) EXPECT_TRUE(serde::convert<FERunState>(std::move(c.state)) == c.expected) << c.name;
}

// A Sum read from the wire becomes the variant of the same positions.
TEST(SerdeConvert, SumIntoAVariant) {
    struct Case {
        const char* name;
        FEMoveTarget target;
        MoveTarget expected;
    } cases[] = {
        {"before a server", FEMoveTarget{serde::kind<FEMoveTargetKind::BeforeServer>, FEId{3}}, BeforeServer{3}},
        {"end of a group", FEMoveTarget{serde::kind<FEMoveTargetKind::EndOfGroup>, FEId{4}}, Id{4}},
        {"end of the library", FEMoveTarget{serde::kind<FEMoveTargetKind::EndOfLibrary>}, EndOfLibrary{}},
    };
    for (auto& c : cases) {
        const MoveTarget got = serde::convert<MoveTarget>(std::move(c.target));
        ASSERT_EQ(got.index(), c.expected.index()) << c.name;
        if (const auto* before = std::get_if<BeforeServer>(&got)) {
            EXPECT_EQ(*before, std::get<BeforeServer>(c.expected)) << c.name;
        }
        if (const auto* group = std::get_if<Id>(&got)) {
            EXPECT_EQ(group->value, std::get<Id>(c.expected).value) << c.name;
        }
    }
}

// A Sum of one alternative stands for its payload: a patch's fields lose their
// Set and keep what it holds, a cleared field included.
TEST(SerdeConvert, OneAlternativeSumsAndTheirPayloads) {
    using Patch = std::optional<Set<std::optional<FEId>>>;
    using Change = std::optional<std::optional<std::int32_t>>;
    struct Case {
        const char* name;
        Patch patch;
        Change change;
    } cases[] = {
        {"left alone", std::nullopt, std::nullopt},
        {"cleared", Set<std::optional<FEId>>{serde::kind<SetCase::Set>, std::nullopt}, std::optional<std::int32_t>()},
        {"set", Set<std::optional<FEId>>{serde::kind<SetCase::Set>, FEId{4}}, std::optional<std::int32_t>(4)},
    };
    for (auto& c : cases) EXPECT_EQ(serde::convert<Change>(std::move(c.patch)), c.change) << c.name;
    const auto set = serde::convert<Set<FEId>>(std::int32_t{3});
    EXPECT_EQ(set.get<SetCase::Set>(), FEId{3});
}

// Vectors and sets convert into each other; a set keeps one of each.
TEST(SerdeConvert, VectorsAndSets) {
    EXPECT_EQ(serde::convert<std::set<std::int64_t>>(std::vector<std::int32_t>{3, 1, 3, 2}),
              (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(serde::convert<std::vector<FELoader>>(std::set<Loader>{Loader::Fabric, Loader::Forge}),
              (std::vector<FELoader>{FELoader::Forge, FELoader::Fabric}));
}

// A tree converts level by level; an absent or null child is taken whole (null).
TEST(SerdeConvert, TreesThroughOwningPointers) {
    auto wire = serde::from_str<FESelection>(R"({"entries":{"mods":null,"saves":{"entries":{"world":{"entries":{}}}}}})");
    ASSERT_TRUE(wire.ok()) << wire.error().display();
    wire->entries.emplace("config", std::nullopt);
    const Selection tree = serde::convert<Selection>(std::move(*wire));
    ASSERT_EQ(tree.entries.size(), 3u);
    EXPECT_FALSE(tree.entries.at("mods"));
    EXPECT_FALSE(tree.entries.at("config"));
    const auto& saves = tree.entries.at("saves");
    ASSERT_TRUE(saves);
    ASSERT_EQ(saves->entries.size(), 1u);
    ASSERT_TRUE(saves->entries.at("world"));
    EXPECT_TRUE(saves->entries.at("world")->entries.empty());
}


// Renamed members, a record gathered from the whole source, leaves told apart by
// the type they make, and the first failing leaf in the target's order.
TEST(SerdeConvert, RenamesAndFailingLeaves) {
    const auto read = [](const StoredRow& row) {
        return serde::try_convert<Shown>(
            row, serde::rename<"account_id", "account_uuid">, serde::rename<"modes", "">,
            serde::rename<"fallback", "fallback_mode">, serde::rename<"limit", "limit_text">,
            [](serde::Into<Mode>, const std::string& t) -> Result<Mode> {
                if (t == "fast") return Mode::Fast;
                if (t == "safe") return Mode::Safe;
                return Error::msg("no mode '" + t + "'");
            },
            [](serde::Into<std::optional<Mode>>, const std::string& t) {
                return t == "safe" ? std::optional(Mode::Safe) : std::nullopt;
            },
            [](serde::Into<std::int32_t>, const std::string& t) -> Result<std::int32_t> {
                if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
                    return Error::msg("no limit '" + t + "'");
                return std::stoi(t);
            });
    };
    struct Case {
        const char* name;
        StoredRow row;
        const char* wire;
        const char* error;
    } cases[] = {
        {"read", {"safe", "safe", "u-1", "12", 3}, R"({"size":3,"modes":{"mode":"Safe","fallback":"Safe"},"account_id":"u-1","limit":12})", nullptr},
        {"leaf of an optional", {"fast", "other", "", "0", 0}, R"({"size":0,"modes":{"mode":"Fast","fallback":null},"account_id":"","limit":0})", nullptr},
        {"one failure", {"fast", "", "u", "x", 0}, nullptr, "no limit 'x'"},
        {"first in the target's order", {"slow", "", "u", "x", 0}, nullptr, "no mode 'slow'"},
    };
    for (const auto& c : cases) {
        auto shown = read(c.row);
        if (c.error) {
            ASSERT_FALSE(shown.ok()) << c.name;
            EXPECT_EQ(shown.error().display(), c.error) << c.name;
        } else {
            ASSERT_TRUE(shown.ok()) << c.name << ": " << shown.error().display();
            EXPECT_EQ(serde::to_string(*shown), c.wire) << c.name;
        }
    }
}

TEST(SerdeConvert, AssignedMembersFillOnlyTheirNamesakes) {
    const Shape start{"old", 1, "old label", "v0", true};
    const ShapeSource source{"new", 7, "caption", 3};
    const auto show = [](const Shape& s) {
        return s.name + "|" + std::to_string(s.size) + "|" + s.label.value_or("-") + "|" + s.version + "|" +
               (s.favorite ? "fav" : "plain");
    };
    const auto as_text = [](std::int32_t v) { return "v" + std::to_string(v); };
    struct Case {
        const char* name;
        std::function<void(Shape&)> assign;
        const char* expected;
    } cases[] = {
        {"namesakes, the version through its leaf",
         [&](Shape& s) { serde::assign_members(s, source, as_text); }, "new|7|old label|v3|fav"},
        {"a renamed member", [&](Shape& s) { serde::assign_members(s, source, as_text, serde::rename<"label", "caption">); },
         "new|7|caption|v3|fav"},
        {"a namesake kept", [&](Shape& s) { serde::assign_members(s, source, serde::keep<"version">); },
         "new|7|old label|v0|fav"},
        {"patch: set members only",
         [&](Shape& s) { serde::apply_patch(s, ShapePatch{"p", std::nullopt, std::nullopt, 9, false}, as_text); },
         "p|1|old label|v9|fav"},
        {"patch: an inner none clears, a rename and a keep",
         [&](Shape& s) {
             serde::apply_patch(s, ShapePatch{std::nullopt, 2, std::optional<std::string>{}, 9, std::nullopt},
                                serde::rename<"label", "caption">, serde::keep<"version">);
         },
         "old|2|-|v0|fav"},
        {"patch: nothing set", [&](Shape& s) { serde::apply_patch(s, ShapePatch{}, as_text); }, "old|1|old label|v0|fav"},
    };
    for (const auto& c : cases) {
        Shape s = start;
        c.assign(s);
        EXPECT_EQ(show(s), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace serde_convert_test

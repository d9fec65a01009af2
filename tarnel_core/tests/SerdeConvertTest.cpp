#include "tarnel_core/serde/Convert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace
}  // namespace serde_convert_test

/*
 * Checks reading of mod loader profiles and loader manifests, then the merge of a loader profile
 * into a full game version. The reading tests build JSON variants from kMinimal and look at the
 * parsed fields or the error text. The merge tests share the MergeTest fixture, which fixes the
 * process branding first because the merge replaces that branding's placeholder with the game's
 * id. Fresh game() and loader() values are then combined, and the tests state for each field which
 * side wins.
 */
#include "pelmora/modded/PartialVersionInfo.hpp"

#include <gtest/gtest.h>

#include "pelmora/Branding.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace pelmora::modded {
namespace {

// Holds the fields a profile must have, plus an unknown _comment that the reader has to skip. One
// time has an offset and the other has none, yet both name the same instant. Several tests cut or
// replace exact pieces of this text, so changing its spacing affects them.
constexpr std::string_view kMinimal = R"({"id": "fabric-loader-0.14.21-${vexlar.gameVersion}",
  "inheritsFrom": "${vexlar.gameVersion}", "releaseTime": "2023-06-12T13:25:51+00:00",
  "time": "2023-06-12T13:25:51", "libraries": [], "type": "release", "_comment": {"any": [1, 2]}})";

// Adds members before the last closing brace, which is the outer object's. The document must
// already have a member, because a comma is put in front of the addition. An existing key is not
// replaced, which is how the duplicate id case is made.
std::string with(std::string_view doc, std::string_view extra) {
    std::string s(doc);
    s.insert(s.rfind('}'), std::string(", ") + std::string(extra));
    return s;
}

TEST(PartialVersionInfoTest, ReadsWithOptionalFieldsAbsent) {
    auto p = read_partial_version_info(kMinimal);
    ASSERT_TRUE(p.ok()) << p.error().display();
    EXPECT_FALSE(p->mainClass);
    EXPECT_FALSE(p->minecraftArguments);
    EXPECT_FALSE(p->arguments);
    EXPECT_FALSE(p->logging);
    EXPECT_FALSE(p->data);
    EXPECT_FALSE(p->processors);
    EXPECT_TRUE(p->libraries.empty());
    EXPECT_EQ(p->releaseTime, p->time);

    // An explicit null reads as if the field were absent, while an empty object leaves a present
    // but empty map.
    auto nulls = read_partial_version_info(with(kMinimal, R"("mainClass": null, "arguments": {})"));
    ASSERT_TRUE(nulls.ok()) << nulls.error().display();
    EXPECT_FALSE(nulls->mainClass);
    ASSERT_TRUE(nulls->arguments);  // absent and empty differ
    EXPECT_TRUE(nulls->arguments->empty());

    auto full = read_partial_version_info(with(kMinimal, R"("mainClass": "M", "data": {"MAPPINGS": {"client": "c", "server": "s"}},
        "processors": [{"jar": "a:b:1", "classpath": ["c:d:2"], "args": ["--x"], "sides": ["client"]}])"));
    ASSERT_TRUE(full.ok()) << full.error().display();
    EXPECT_EQ(full->data->at("MAPPINGS").server, "s");
    EXPECT_EQ(full->processors->at(0).sides->at(0), "client");
    EXPECT_FALSE(full->processors->at(0).outputs);
}

// A loader profile as Fabric serves it: its times carry the offset without a colon.
TEST(PartialVersionInfoTest, ReadsAFabricLoaderProfile) {
    constexpr std::string_view kProfile = R"({"id":"fabric-loader-0.14.21-1.20.1","inheritsFrom":"1.20.1",
      "releaseTime":"2023-06-18T15:19:26+0000","time":"2023-06-18T15:19:26+0000","type":"release",
      "mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",
      "arguments":{"game":[],"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]},
      "libraries":[{"name":"net.fabricmc:tiny-mappings-parser:0.3.0+build.17","url":"https://maven.fabricmc.net/"},
                   {"name":"net.fabricmc:intermediary:1.20.1","url":"https://maven.fabricmc.net/"},
                   {"name":"net.fabricmc:fabric-loader:0.14.21","url":"https://maven.fabricmc.net/"}]})";
    auto p = read_partial_version_info(kProfile);
    ASSERT_TRUE(p.ok()) << p.error().display();
    // The expected instant comes from the Z form, so the checks compare moments in time and not
    // spellings.
    const auto expected = deserialize_date("2023-06-18T15:19:26Z");
    ASSERT_TRUE(expected);
    EXPECT_EQ(p->releaseTime, *expected);
    EXPECT_EQ(p->time, *expected);
    EXPECT_EQ(p->libraries.size(), 3u);
    // Written back the way every time is written.
    EXPECT_EQ(tarnel::serde::to_string(p->releaseTime), "\"2023-06-18T15:19:26Z\"");
}

TEST(PartialVersionInfoTest, ReadingErrorsNameTheProblem) {
    std::string no_libraries(kMinimal);
    // 17 is the length of the searched text, including the comma and space, so the remaining JSON
    // stays well formed.
    no_libraries.replace(no_libraries.find(R"("libraries": [], )"), 17, "");
    std::string no_release(kMinimal);
    // The searched text is 43 characters long; the 44th removed is the line break after it.
    no_release.replace(no_release.find(R"("releaseTime": "2023-06-12T13:25:51+00:00",)"), 44, "");
    // Changes the first match in a copy of kMinimal. The searched text must occur there: otherwise
    // find returns npos and replace throws std::out_of_range.
    auto replaced = [](std::string_view from, std::string_view to) {
        std::string s(kMinimal);
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The array row fails on its length: structs can also be read from arrays by position, and
    // three elements fall short of the twelve fields. The a:b row shows that a coordinate error
    // passes through the JSON reader with its own message.
    const std::pair<std::string, std::string> cases[] = {
        {no_libraries, "missing field `libraries`"},
        {no_release, "missing field `releaseTime`"},
        {with(kMinimal, R"("id": "again")"), "duplicate field `id`"},
        {replaced(R"("libraries": [])", R"("libraries": [{"name": "a:b"}])"), "Unable to find version for library a:b"},
        {R"(["x", "y", "2023-06-12T13:25:51Z"])", "struct PartialVersionInfo with 12 elements"},
        {replaced(R"("type": "release")", R"("type": "beta")"), "unknown variant `beta`"},
    };
    for (const auto& [doc, message] : cases) {
        auto p = read_partial_version_info(doc);
        ASSERT_FALSE(p.ok()) << message;
        EXPECT_NE(p.error().display().find(message), std::string::npos) << p.error().display();
        // Every failure here carries a position, including those raised by a field's own parser
        // and not by the JSON syntax.
        EXPECT_NE(p.error().display().find(" at line "), std::string::npos) << p.error().display();
    }
}

TEST(PartialVersionInfoTest, ReadsLoaderManifests) {
    // The unknown member extra inside a loader must be ignored, not refused.
    auto m = read_manifest(R"({"gameVersions": [{"id": "${vexlar.gameVersion}", "stable": true,
        "loaders": [{"id": "0.14.21", "url": "u", "stable": true, "extra": 1}]}]})");
    ASSERT_TRUE(m.ok()) << m.error().display();
    EXPECT_EQ(m->gameVersions.at(0).loaders.at(0).id, "0.14.21");

    const std::pair<std::string, std::string> bad[] = {
        {R"({"gameVersions": [{"id": "1.20.1", "loaders": []}]})", "missing field `stable`"},
        {R"({"gameVersions": [{"id": "1.20.1", "stable": true, "loaders": [{"id": "1", "stable": true}]}]})",
         "missing field `url`"},
        {R"([])", "struct Manifest with 1 element"},
    };
    for (const auto& [doc, message] : bad) {
        auto r = read_manifest(doc);
        ASSERT_FALSE(r.ok()) << doc;
        EXPECT_NE(r.error().display().find(message), std::string::npos) << r.error().display();
    }
    // The same type read from an array: id, url and stable by position. Two elements are an error,
    // so the last one has no default.
    auto lv = read_loader_version(R"(["47.1.0", "https://u", false])");
    ASSERT_TRUE(lv.ok()) << lv.error().display();
    EXPECT_EQ(lv->url, "https://u");
    EXPECT_NE(read_loader_version(R"(["47.1.0", "https://u"])").error().display().find("struct LoaderVersion with 3 elements"),
              std::string::npos);
}

// Merging needs the service's branding; this binary never reads it before.
class MergeTest : public testing::Test {
protected:
    // Runs once before the first merge test. The result is dropped because a repeated run in the
    // same process finds the value already set; SetUp checks what is really installed.
    static void SetUpTestSuite() { (void)set_branding(Branding::make("vexlar", "")); }
    // With another branding the merge would leave ${vexlar.gameVersion} untouched and the tests
    // would fail in confusing ways. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(branding().version_placeholder, "${vexlar.gameVersion}"); }

    // The text must be a valid coordinate, since value() is taken without a check.
    static Library lib(std::string_view name) { return Library{GradleSpecifier::from_str(name).value()}; }
    static Argument arg(std::string text) { return Argument::normal(std::move(text)); }

    // Builds a new value on every call, so tests can alter one copy and still compare the result
    // with another untouched game().
    static VersionInfo game() {
        VersionInfo v;
        v.id = "1.20.1";
        v.mainClass = "net.minecraft.client.main.Main";
        v.minecraftArguments = "--username ${auth_player_name}";
        v.assets = "5";
        v.downloads["client"] = Download{"cc", 3, "https://files/client.jar"};
        // The member has a trailing underscore because requires is a C++ keyword.
        v.requires_ = std::vector<Dependency>{{"org.lwjgl3", std::nullopt, "3.3.1"}};
        v.type = VersionType::Release;
        v.libraries = {lib("a:b:1.0:natives@zip"), lib("c:d:2.0")};
        return v;
    }
    // inheritsFrom is 1.19 while the game is 1.20.1, so a merge that merely copied the loader's
    // value would be noticed.
    static PartialVersionInfo loader() {
        PartialVersionInfo p;
        p.id = "loader-2.0-${vexlar.gameVersion}";
        p.inheritsFrom = "1.19";
        p.type = VersionType::Snapshot;
        p.libraries = {lib("org.example:mappings:${vexlar.gameVersion}")};
        return p;
    }
};

// Within a kind the game's arguments come first: a, b from the game and c from the loader give a,
// b, c. A kind found on one side is carried over unchanged.
TEST_F(MergeTest, ArgumentsAppendPerKind) {
    auto g = game();
    g.arguments = Arguments{{ArgumentType::Game, {arg("a"), arg("b")}}, {ArgumentType::Jvm, {arg("x")}}};
    auto l = loader();
    l.arguments = Arguments{{ArgumentType::Game, {arg("c")}}, {ArgumentType::DefaultUserJvm, {arg("d")}}};
    auto merged = merge_partial_version(std::move(l), std::move(g));
    ASSERT_TRUE(merged.ok());
    const Arguments expected{{ArgumentType::Game, {arg("a"), arg("b"), arg("c")}},
                             {ArgumentType::Jvm, {arg("x")}},
                             {ArgumentType::DefaultUserJvm, {arg("d")}}};
    EXPECT_EQ(merged->arguments, expected);

    // With arguments on one side, that side's map is taken whole; with none on either, the field
    // stays unset instead of becoming an empty map.
    auto only_game = game();
    only_game.arguments = Arguments{{ArgumentType::Jvm, {arg("x")}}};
    EXPECT_EQ(merge_partial_version(loader(), only_game).value().arguments, only_game.arguments);
    auto only_loader = loader();
    only_loader.arguments = Arguments{{ArgumentType::Game, {arg("c")}}};
    EXPECT_EQ(merge_partial_version(only_loader, game()).value().arguments, only_loader.arguments);
    EXPECT_FALSE(merge_partial_version(loader(), game()).value().arguments);
}

// The placeholder is replaced by the game's id in the profile id and in the loader's library
// names, and inheritsFrom is overwritten with that id. Loader libraries go ahead of the game's,
// the opposite of the argument order.
TEST_F(MergeTest, IdsAndLibrariesTakeTheGameId) {
    auto merged = merge_partial_version(loader(), game()).value();
    EXPECT_EQ(merged.id, "loader-2.0-1.20.1");
    EXPECT_EQ(merged.inheritsFrom, "1.20.1");
    ASSERT_EQ(merged.libraries.size(), 3u);
    EXPECT_EQ(merged.libraries[0].name.to_string(), "org.example:mappings:1.20.1");
    EXPECT_EQ(merged.libraries[0].name.filename(), "mappings-1.20.1.jar");
    EXPECT_EQ(merged.libraries[1].name.to_string(), "a:b:1.0:natives@zip");
    EXPECT_EQ(merged.libraries[2].name.to_string(), "c:d:2.0");

    // Each occurrence of the current branding's placeholder is replaced, while one belonging to
    // another branding is left as plain text.
    const std::pair<std::string, std::string> ids[] = {
        {"plain-id", "plain-id"},
        {"${vexlar.gameVersion}-x-${vexlar.gameVersion}", "1.20.1-x-1.20.1"},
        {"${unbranded.gameVersion}", "${unbranded.gameVersion}"},
    };
    for (const auto& [id, expected] : ids) {
        auto l = loader();
        l.id = id;
        EXPECT_EQ(merge_partial_version(l, game()).value().id, expected);
    }

    // Both lists keep their own order at a larger size: 3 loader and 40 game libraries make 43, so
    // index 3 is the game's lib0.
    auto many = loader();
    many.libraries = {lib("l:one:1"), lib("l:two:1"), lib("l:three:1")};
    auto big = game();
    big.libraries.clear();
    for (int i = 0; i < 40; ++i) big.libraries.push_back(lib("g:lib" + std::to_string(i) + ":1"));
    auto m = merge_partial_version(many, big).value();
    ASSERT_EQ(m.libraries.size(), 43u);
    EXPECT_EQ(m.libraries[0].name.name, "one");
    EXPECT_EQ(m.libraries[3].name.name, "lib0");
}

// The rules differ by field: mainClass falls back to the game's value when the loader has none,
// the type is the loader's, and downloads and requires_ come from the game.
TEST_F(MergeTest, FieldsComeFromTheRightSide) {
    auto l = loader();
    auto m = merge_partial_version(l, game()).value();
    EXPECT_EQ(m.mainClass, "net.minecraft.client.main.Main");
    EXPECT_FALSE(m.minecraftArguments);  // the loader has none: the game's is lost
    EXPECT_EQ(m.type, VersionType::Snapshot);
    EXPECT_EQ(m.requires_, game().requires_);
    EXPECT_EQ(m.downloads, game().downloads);
    EXPECT_FALSE(m.processors);

    l.mainClass = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    l.processors = std::vector<Processor>{{"a:b:1", {}, {}, std::nullopt, std::nullopt}};
    m = merge_partial_version(l, game()).value();
    EXPECT_EQ(m.mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_EQ(m.processors->size(), 1u);
}

// The id reaches the coordinate parser through the loader's mappings library: 1.20@ leaves an
// empty extension, and the other two put a slash in the version. The merge then reports its own
// fixed message, not the parser's.
TEST_F(MergeTest, GameIdThatBreaksACoordinateFailsTheMerge) {
    for (std::string id : {"1.20@", "../../escape", "1.20/x"}) {
        auto g = game();
        g.id = id;
        auto m = merge_partial_version(loader(), g);
        ASSERT_FALSE(m.ok()) << id;
        EXPECT_EQ(m.error().display(), "Gradle specifier to still be valid after branding");
    }
}

}  // namespace
}  // namespace pelmora::modded

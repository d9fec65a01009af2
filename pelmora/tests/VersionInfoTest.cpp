/*
 * Checks the JSON reading of a full game version and of the documents around it: the version
 * manifest, a library group and the assets index. A large sample, kVanilla, is read field by
 * field, written out and read again, and damaged copies of it produce the error cases. Dates get a
 * table of their own, because profiles and versions depend on the same reader accepting several
 * spellings of one instant.
 */
#include "pelmora/minecraft/VersionInfo.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/SerdeText.hpp"

namespace pelmora {
namespace {

// Covers the alternative shapes the reader must accept: plain and ruled arguments, a ruled value
// as a string or as an array, libraries with and without downloads, and times with and without an
// offset. The error tests replace the first match of certain texts, so an earlier duplicate would
// redirect them.
constexpr std::string_view kVanilla = R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}",
             {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]}, "-cp"]
  },
  "assetIndex": {"id": "5", "sha1": "aa", "size": 10, "totalSize": 20, "url": "https://assets.example/5.json"},
  "assets": "5",
  "complianceLevel": 1,
  "downloads": {"client": {"sha1": "cc", "size": 3, "url": "https://files.example/client.jar"},
                "server": {"sha1": "ss", "size": 4, "url": "https://files.example/server.jar"}},
  "id": "1.20.1",
  "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
  "libraries": [
    {"name": "org.ow2.asm:asm:9.7",
     "downloads": {"artifact": {"path": "org/ow2/asm/asm/9.7/asm-9.7.jar", "sha1": "a1", "size": 5,
                                "url": "https://libs.example/org/ow2/asm/asm/9.7/asm-9.7.jar"}}},
    {"name": "org.lwjgl:lwjgl:3.3.1", "natives": {"osx": "natives-macos", "freebsd": "x"},
     "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "linux", "arch": "x86"}}],
     "include_in_classpath": false}
  ],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
                         "file": {"id": "client-1.12.xml", "sha1": "ll", "size": 7, "url": "https://files.example/l.xml"},
                         "type": "log4j2-xml"}},
  "mainClass": "net.minecraft.client.main.Main",
  "minimumLauncherVersion": 21,
  "releaseTime": "2023-06-12T13:25:51+00:00",
  "time": "2023-06-12T13:25:51",
  "type": "release",
  "requires": [{"uid": "org.lwjgl3", "suggests": "3.3.1"}]
})";

TEST(VersionInfoTest, ReadsAGameVersion) {
    auto v = read_version_info(kVanilla);
    ASSERT_TRUE(v.ok()) << v.error().display();
    EXPECT_EQ(v->id, "1.20.1");
    EXPECT_FALSE(v->inheritsFrom);
    EXPECT_EQ(v->assetIndex.url, "https://assets.example/5.json");
    EXPECT_EQ(v->downloads.at("client").url, "https://files.example/client.jar");
    EXPECT_EQ(v->javaVersion->component.kind, MinecraftJavaProfileKind::JavaRuntimeGamma);
    ASSERT_EQ(v->libraries.size(), 2u);
    // The first library does not mention the flag, so absence means it belongs on the classpath;
    // the second turns it off explicitly.
    EXPECT_TRUE(v->libraries[0].include_in_classpath);
    EXPECT_FALSE(v->libraries[1].include_in_classpath);
    EXPECT_EQ(v->libraries[1].natives->at(Os::Osx), "natives-macos");
    // A system name the program does not know, here freebsd, is kept under Unknown instead of
    // failing the whole document.
    EXPECT_EQ(v->libraries[1].natives->at(Os::Unknown), "x");
    EXPECT_EQ(v->libraries[1].rules->at(1).os->arch, "x86");
    EXPECT_EQ(v->releaseTime, v->time);  // with and without offset: the same instant
    EXPECT_EQ(v->type, VersionType::Release);
    EXPECT_EQ(v->logging->at("client").file.id, "client-1.12.xml");
    ASSERT_TRUE(v->requires_);
    // The sample gives just suggests for this dependency, and rule_version returns that value.
    EXPECT_EQ(v->requires_->at(0).rule_version(), "3.3.1");

    const auto& game = v->arguments->at(ArgumentType::Game);
    ASSERT_EQ(game.size(), 3u);
    EXPECT_EQ(game[0], Argument::normal("--username"));
    // A plain string becomes a normal argument, an object with rules a ruled one. The ruled value
    // is Single for a JSON string and Many for an array, even an array of one.
    ASSERT_TRUE(game[2].is<ArgumentKind::Ruled>());
    EXPECT_EQ(game[2].get<ArgumentKind::Ruled>().value.get<ArgumentValueKind::Single>(), "--demo");
    const auto& jvm = v->arguments->at(ArgumentType::Jvm);
    EXPECT_EQ(jvm[0].get<ArgumentKind::Ruled>().value.get<ArgumentValueKind::Many>().at(0), "-XstartOnFirstThread");

    // Written and read again: the same document.
    auto again = read_version_info(write_version_info(*v));
    ASSERT_TRUE(again.ok()) << again.error().display();
    // Equality is between parsed values, not between texts. It also requires that what is written
    // for Unknown reads back as Unknown.
    EXPECT_EQ(*again, *v);
}

TEST(VersionInfoTest, ReadErrorsCarryPositionAndNoPartialDocument) {
    std::string bad_name(kVanilla);
    // 19 is the length of the coordinate being replaced. Its first match is the library's name,
    // since the path spells it with slashes, and a:b has no version.
    bad_name.replace(bad_name.find("org.ow2.asm:asm:9.7"), 19, "a:b");
    auto r = read_version_info(bad_name);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("Unable to find version for library a:b at line"), std::string::npos)
        << r.error().display();

    // The cut falls inside the arguments object, so the input ends while several brackets are
    // still open.
    auto truncated = read_version_info(kVanilla.substr(0, 200));
    ASSERT_FALSE(truncated.ok());
    EXPECT_NE(truncated.error().display().find("line"), std::string::npos);

    std::string bad_date(kVanilla);
    // The 25 characters are the form with an offset, which the sample has in releaseTime and not
    // in time.
    bad_date.replace(bad_date.find("2023-06-12T13:25:51+00:00"), 25, "yesterday");
    EXPECT_FALSE(read_version_info(bad_date).ok());
}

// Accepted spellings must all give 13:25:51 UTC: 15:25:51+02:00 and 08:25:51-0500 do so after
// subtracting their offsets, and a time without an offset counts as UTC. An offset may have two or
// four digits, with or without a colon between hours and minutes; three or five digits, an hour of
// 24 or a letter are refused.
TEST(VersionInfoTest, DatesAcceptTheThreeForms) {
    const std::pair<std::string, bool> cases[] = {
        {"2023-06-12T13:25:51+00:00", true}, {"2023-06-12T15:25:51+02:00", true}, {"2023-06-12T13:25:51Z", true},
        {"2023-06-12T13:25:51", true},       {"2023-06-12T13:25:51.000", true},   {"2023-06-12", false},
        {"2023-06-12 13:25:51", false},      {"", false},
        // The basic offsets of ISO 8601.
        {"2023-06-12T13:25:51+0000", true},  {"2023-06-12T08:25:51-0500", true},  {"2023-06-12T15:25:51+02", true},
        {"2023-06-12T13:25:51.000+0000", true}, {"2023-06-12T13:25:51+000", false}, {"2023-06-12T13:25:51+00000", false},
        {"2023-06-12T13:25:51+2400", false}, {"2023-06-12T13:25:51+0a00", false},
    };
    const auto reference = deserialize_date("2023-06-12T13:25:51Z");
    ASSERT_TRUE(reference);
    for (const auto& [text, ok] : cases) {
        auto d = deserialize_date(text);
        EXPECT_EQ(d.has_value(), ok) << text;
        // Compared only when a date was both expected and read, so a wrongly refused date is
        // reported above without dereferencing an empty result.
        if (d && ok) { EXPECT_EQ(*d, *reference) << text; }
    }
}

TEST(VersionInfoTest, ReadsManifestGroupAndIndex) {
    auto manifest = read_version_manifest(R"({"latest": {"release": "1.20.1", "snapshot": "23w31a"},
      "versions": [{"id": "1.20.1", "type": "release", "url": "u", "time": "2023-06-12T13:25:51+00:00",
                    "releaseTime": "2023-06-12T13:25:51+00:00", "sha1": "s", "complianceLevel": 1,
                    "javaProfile": "java-runtime-gamma"},
                   {"id": "1.6.1", "type": "old_beta", "url": "u", "time": "2013-06-12T13:25:51+00:00",
                    "releaseTime": "2013-06-12T13:25:51+00:00", "sha1": "s", "javaProfile": "jre-x"}]})");
    ASSERT_TRUE(manifest.ok()) << manifest.error().display();
    ASSERT_EQ(manifest->versions.size(), 2u);
    EXPECT_EQ(manifest->versions[0].javaProfile->kind, MinecraftJavaProfileKind::JavaRuntimeGamma);
    EXPECT_EQ(manifest->versions[1].type, VersionType::OldBeta);
    // An unknown profile name does not fail the manifest; its text is kept, unlike the strict
    // MinecraftJavaProfile::try_from.
    EXPECT_EQ(manifest->versions[1].javaProfile->as_str(), "jre-x");

    // A conflicts entry with nothing but a uid is enough to be read, and a missing hasSplitNatives
    // must test as false.
    auto group = read_library_group(R"({"id": "LWJGL 3", "version": "3.3.1", "uid": "org.lwjgl3",
      "releaseTime": "2022-05-09T13:15:51+00:00", "type": "release", "libraries": [{"name": "org.lwjgl:lwjgl:3.3.1"}],
      "requires": [], "conflicts": [{"uid": "org.lwjgl"}]})");
    ASSERT_TRUE(group.ok()) << group.error().display();
    EXPECT_EQ(group->uid, "org.lwjgl3");
    EXPECT_EQ(group->libraries.at(0).name.version, "3.3.1");
    EXPECT_FALSE(group->hasSplitNatives);

    auto index = read_assets_index(R"({"objects": {"icons/icon_16x16.png": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 3665}}, "virtual": true})");
    ASSERT_TRUE(index.ok()) << index.error().display();
    // The JSON key is virtual, a C++ keyword, hence the underscore on the member. The missing
    // map_to_resources must test as false.
    EXPECT_TRUE(index->virtual_);
    EXPECT_FALSE(index->map_to_resources);
    EXPECT_EQ(index->objects.at("icons/icon_16x16.png").size, 3665u);
}

}  // namespace
}  // namespace pelmora

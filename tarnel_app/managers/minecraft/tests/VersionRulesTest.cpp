/*
 * Checks the basic decisions on rules, the downloads made from libraries, the client jar and
 * assets, and the reading of a server launch config. Single rules are tested first, then lists of
 * them, then the downloads that depend on both. The fixtures kX86 and kArm act as macOS 13 on the
 * two architectures, and kLinux and kLinuxArm as their Linux counterparts. The launch config tests
 * stand apart: they use no rules and concern how strictly the JSON is read.
 */
#include "tarnel_app/managers/minecraft/VersionRules.hpp"

#include <gtest/gtest.h>

#include "RuleFixtures.hpp"
#include "tarnel_app/domain/server/LaunchConfig.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::minecraft {
namespace {

using pelmora::Library;
using pelmora::Os;
using pelmora::Rule;

using test::kArm;
using test::kLinux;
using test::kLinuxArm;
using test::kX86;
using test::library;
using test::rule;
using test::rules;

// A rule is judged alone here: allow returns whether its conditions match, disallow the opposite.
// Conditions of one rule must hold together, so osx with a pattern for 13 is true on kX86 and
// false on kArm.
TEST(MinecraftRulesTest, SingleRules) {
    struct Case {
        const char* rule;
        bool x86, arm;
    };
    // The arch values x86 and arm never match here, while x86_64 and arm64 pass on both contexts,
    // so arch does not tell the two apart; the name does. A rule that asks for a feature counts as
    // unmatched, which turns the disallow row true. An unknown system such as freebsd is still
    // read without an error and matches neither context.
    const Case cases[] = {
        {R"({"action": "allow"})", true, true},
        {R"({"action": "disallow"})", false, false},
        {R"({"action": "allow", "os": {"name": "osx"}})", true, false},
        {R"({"action": "allow", "os": {"name": "osx-arm64"}})", false, true},
        {R"({"action": "disallow", "os": {"name": "osx"}})", false, true},
        {R"({"action": "allow", "os": {"arch": "x86"}})", false, false},
        {R"({"action": "allow", "os": {"arch": "arm"}})", false, false},
        {R"({"action": "allow", "os": {"arch": "x86_64"}})", true, true},
        {R"({"action": "allow", "os": {"arch": "arm64"}})", true, true},
        {R"({"action": "allow", "features": {"is_demo_user": true}})", false, false},
        {R"({"action": "disallow", "features": {"is_demo_user": true}})", true, true},
        {R"({"action": "allow", "os": {"name": "osx", "version": "^13\\."}})", true, false},
        {R"({"action": "allow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}})", false, false},
        {R"({"action": "allow", "os": {"name": "osx", "version": "(unclosed"}})", true, false},
        {R"({"action": "allow", "os": {"name": "freebsd"}})", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_rule_allowed(rule(c.rule), kX86), c.x86) << c.rule;
        EXPECT_EQ(is_rule_allowed(rule(c.rule), kArm), c.arm) << c.rule;
    }
    // An unreadable system version matches no version rule.
    RuleContext unknown{Os::OsxArm64, std::nullopt};
    EXPECT_FALSE(is_rule_allowed(rule(R"({"action": "allow", "os": {"name": "osx-arm64", "version": "x"}})"), unknown));
}

// The result of a list is neither "all rules allow" nor "one rule allows". On kX86 the second row
// holds true and false and gives false, while the third holds false and true and gives true.
TEST(MinecraftRulesTest, RuleLists) {
    struct Case {
        const char* rules;
        bool x86, arm;
    };
    const Case cases[] = {
        {"[]", false, false},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])", false, true},
        {R"([{"action": "allow", "os": {"name": "linux"}}, {"action": "disallow", "os": {"name": "windows"}}])", true, true},
        {R"([{"action": "allow", "os": {"name": "osx"}}])", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules_apply(rules(c.rules), kX86), c.x86) << c.rules;
        EXPECT_EQ(rules_apply(rules(c.rules), kArm), c.arm) << c.rules;
    }
    // A missing list means no restriction, while an empty one, as in the first row, excludes the
    // library. The two must not be merged when the JSON is read.
    EXPECT_TRUE(rules_apply(std::nullopt, kX86));
}

// Takes the root as an argument and compares by text alone, so an entry outside the root would
// appear with leading ".." parts.
std::vector<std::pair<std::string, std::string>> url_and_path(const std::vector<net::Downloadable>& list,
                                                              const std::filesystem::path& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& d : list) out.emplace_back(d.url, d.path.to_path().lexically_relative(root).generic_string());
    return out;
}

// Eight libraries give four downloads. The artifact without a url, the library with an empty rule
// list and the two whose paths leave the folder drop out, and the others keep their order.
TEST(MinecraftDownloadsTest, LibrariesInOrderWithNativesAndMavenFiles) {
    const std::filesystem::path libs = "/rt/libraries";
    // The first library also has a url, but its coordinate path equals the artifact path, so it
    // gives one entry. For the natives, ${arch} becomes 64 on kX86, which selects the classifier
    // natives-macos-64.
    std::vector<Library> list = {
        library(R"({"name": "a:artifact:1", "downloads": {"artifact": {"path": "a/artifact/1/artifact-1.jar", "sha1": "s1", "size": 1, "url": "https://l/a1.jar"}},
                    "url": "https://maven.example/"})"),
        library(R"({"name": "org.lwjgl:lwjgl:3.3.1", "natives": {"osx": "natives-macos-${arch}", "osx-arm64": "natives-macos-arm64",
                                                               "linux": "natives-linux", "linux-arm64": "natives-linux-arm64"},
                    "downloads": {"classifiers": {"natives-macos-64": {"path": "n/x86.jar", "sha1": "n1", "size": 2, "url": "https://l/x86.jar"},
                                                  "natives-macos-arm64": {"path": "n/arm.jar", "sha1": "n2", "size": 3, "url": "https://l/arm.jar"},
                                                  "natives-linux": {"path": "n/linux.jar", "sha1": "n3", "size": 4, "url": "https://l/linux.jar"},
                                                  "natives-linux-arm64": {"path": "n/linux-arm.jar", "sha1": "n4", "size": 5, "url": "https://l/linux-arm.jar"}}}})"),
        library(R"({"name": "net.fabricmc:intermediary:1.20.1", "url": "https://maven.fabricmc.net/", "checksums": ["c1"]})"),
        library(R"({"name": "no:url:1", "downloads": {"artifact": {"path": "no/url.jar", "sha1": "s", "size": 1}}})"),
        library(R"({"name": "ruled:out:1", "rules": [], "url": "https://m/"})"),
        library(R"({"name": "evil:path:1", "downloads": {"artifact": {"path": "../../../etc/passwd", "sha1": "s", "size": 1, "url": "https://l/e"}}})"),
        library(R"({"name": "abs:path:1", "downloads": {"artifact": {"path": "/etc/passwd", "sha1": "s", "size": 1, "url": "https://l/e"}}})"),
        library(R"({"name": "plain:maven:2", "url": "https://repo.example/maven"})"),
    };
    auto x86 = libraries_into_vec_downloadable(list, libs, kX86);
    // One entry per target path: the first one listed.
    const std::vector<std::pair<std::string, std::string>> expected_x86 = {
        {"https://l/a1.jar", "a/artifact/1/artifact-1.jar"},
        {"https://l/x86.jar", "n/x86.jar"},
        {"https://maven.fabricmc.net/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
         "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"},
        {"https://repo.example/mavenplain/maven/2/maven-2.jar", "plain/maven/2/maven-2.jar"},
    };
    EXPECT_EQ(url_and_path(x86, libs), expected_x86);
    EXPECT_EQ(x86[0].checksum, net::Checksum::sha1("s1"));
    EXPECT_EQ(x86[0].size, 1u);
    // Index 2 is the library given by name and url: its checksum comes from the checksums list and
    // its size is unknown, whereas an artifact brings both.
    EXPECT_EQ(x86[2].checksum, net::Checksum::sha1("c1"));
    EXPECT_EQ(x86[2].size, std::nullopt);

    // The native classifier follows the system and the runtime's architecture.
    const std::pair<RuleContext, const char*> natives[] = {
        {kArm, "https://l/arm.jar"}, {kLinux, "https://l/linux.jar"}, {kLinuxArm, "https://l/linux-arm.jar"}};
    // Downloads take natives by the exact member, so kArm gets the arm64 file, unlike the class
    // path, which goes by the plain system. The length check guards other[1] and shows that
    // changing the context swaps an entry without adding or dropping one.
    for (const auto& [ctx, url] : natives) {
        auto other = libraries_into_vec_downloadable(list, libs, ctx);
        ASSERT_EQ(other.size(), x86.size()) << url;
        EXPECT_EQ(other[1].url, url);
    }
}

TEST(MinecraftDownloadsTest, ClientJarAndAssets) {
    // The braces hold checksum, size and address in that order. The version id is used twice in
    // the path, as folder and as file name.
    auto jar = version_download_into_downloadable({"cc", 7, "https://f/client.jar"}, "1.20.1", "/rt");
    EXPECT_EQ(jar.path, std::filesystem::path("/rt/libraries/net/minecraft/client/1.20.1/1.20.1.jar"));
    EXPECT_EQ(jar.checksum, net::Checksum::sha1("cc"));
    EXPECT_EQ(jar.size, 7u);

    // The three bad hashes are left out without failing the rest: one is too short to give a
    // two-character folder, one would climb out of the objects folder, and one holds a non-ASCII
    // letter.
    auto index = serde::from_str<pelmora::AssetsIndex>(R"({"objects": {
        "b/second": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 2},
        "a/first": {"hash": "0a1b", "size": 1},
        "bad/short": {"hash": "x", "size": 3},
        "bad/escape": {"hash": "../../../../tmp/x", "size": 4},
        "bad/utf8": {"hash": "\u00e9abc", "size": 5}}})").value();
    auto list = assets_index_into_vec_downloadable(index, "/rt/assets", "https://assets.example/");
    ASSERT_EQ(list.size(), 2u);
    // The JSON lists b/second first, yet a/first leads the result, so the order comes from the
    // asset names and not from the file.
    EXPECT_EQ(list[0].url, "https://assets.example/0a/0a1b");
    EXPECT_EQ(list[0].path, std::filesystem::path("/rt/assets/objects/0a/0a1b"));
    EXPECT_EQ(list[1].url, "https://assets.example/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a");
    EXPECT_EQ(list[1].checksum, net::Checksum::sha1("bdf48ef6b5d0d23bbb02e17d04865216179f510a"));
    EXPECT_EQ(list[1].size, 2u);
}

TEST(LaunchConfigTest, ReadsTheFile) {
    auto full = domain::server::read_launch_config(R"({"jar_path": "server.jar", "main_class": "M", "classpath": ["a.jar"],
        "extra_jvm_args": ["-Xmx1G"], "extra_game_args": ["nogui"], "java_path": "/usr/bin/java"})");
    ASSERT_TRUE(full.ok()) << full.error().display();
    EXPECT_EQ(full->jar_path, "server.jar");
    EXPECT_EQ(full->extra_game_args, std::vector<std::string>{"nogui"});
    // Writing and reading again must give an equal config, so a field lost on either side would
    // show here.
    EXPECT_EQ(domain::server::read_launch_config(domain::server::write_launch_config(*full)).value(), *full);

    // The jar path is null and the main class is absent, and both read as unset. The three lists
    // have to be present even when empty.
    auto minimal = domain::server::read_launch_config(
        R"({"jar_path": null, "classpath": [], "extra_jvm_args": [], "extra_game_args": []})");
    ASSERT_TRUE(minimal.ok()) << minimal.error().display();
    EXPECT_FALSE(minimal->jar_path);
    EXPECT_FALSE(minimal->main_class);
    EXPECT_TRUE(minimal->classpath.empty());

    // The same config is accepted as an array, where position replaces the field names: jar path,
    // main class, class path, JVM arguments, game arguments. The Java path may be left off the
    // end.
    auto array = domain::server::read_launch_config(R"([null, "M", ["a"], [], []])");
    ASSERT_TRUE(array.ok()) << array.error().display();
    EXPECT_EQ(array->main_class, "M");

    // A repeated field is an error, not a silent choice of the last value, and text after the
    // closing brace is refused although the object itself is complete.
    const std::pair<std::string, std::string> bad[] = {
        {R"({"classpath": [], "extra_jvm_args": []})", "missing field `extra_game_args`"},
        {R"({"classpath": [], "classpath": [], "extra_jvm_args": [], "extra_game_args": []})", "duplicate field `classpath`"},
        {R"({"classpath": [], "extra_jvm_args": [], "extra_game_args": []} x)", "trailing characters"},
    };
    for (const auto& [text, message] : bad) {
        auto r = domain::server::read_launch_config(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_NE(r.error().display().find(message), std::string::npos) << r.error().display();
        // The message must also say where reading stopped. Only the line is fixed here, as the
        // column differs between the rows.
        EXPECT_NE(r.error().display().find("line 1 column"), std::string::npos) << r.error().display();
    }
}

}  // namespace
}  // namespace tarnel::minecraft

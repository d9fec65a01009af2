/*
 * Checks how version metadata in JSON becomes the lists a launch needs: rules decide what applies
 * to a system, libraries and assets turn into downloads or class path entries, and names that
 * would reach outside their folder are refused. In the table tests a row's JSON is parsed through
 * the fixtures and handed to the function under test, often with a RuleContext that carries the
 * system member and the system version. Result lists are compared in order, so position counts as
 * well as content. Expected paths lie under /rt and are compared as text. One test asks the host
 * for its own system and needs Linux.
 */
#include "tarnel_app/managers/minecraft/VersionRules.hpp"

#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "RuleFixtures.hpp"
#include "platform/OsVersion.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::minecraft {
namespace {

using domain::java::JavaArch;
using minecraft_test::LogCapture;
using pelmora::Library;
using pelmora::Os;

using test::kArm;
using test::kLinux;
using test::kLinuxArm;
using test::kX86;
using test::libraries;
using test::library;
using test::rule;

// A disallow rule gives the negation of its match, so a condition that fails leaves the result
// allowed. With version 13.4.1 and the pattern for 14, the allow row is false on both members
// while the disallow row is true on both.
TEST(RuleTableTest, ArchitectureAndSystemVersion) {
    struct Case {
        const char* rule;
        std::optional<std::string> os_version;
        bool x86, arm;
    };
    // Version patterns are searched for, not matched against the whole text: a plain 13 is found
    // in 13.4.1. A pattern that does not compile, such as "(unclosed", stops counting as a
    // condition, so its allow row passes on both members. The name must equal the exact member:
    // osx does not cover osx-arm64. The doubled backslash in the raw strings is for the JSON
    // reader, which hands the regex a single one and so a literal dot.
    const Case cases[] = {
        {R"({"action": "allow", "os": {"name": "osx", "version": "^13\\."}})", "13.4.1", true, false},
        {R"({"action": "allow", "os": {"name": "osx", "version": "^14\\."}})", "13.4.1", false, false},
        {R"({"action": "disallow", "os": {"name": "osx", "version": "^14\\."}})", "13.4.1", true, true},
        {R"({"action": "allow", "os": {"name": "osx-arm64", "version": "13"}})", "13.4.1", false, true},
        {R"({"action": "allow", "os": {"version": "(unclosed"}})", "13.4.1", true, true},
        // The system version cannot be read: a version condition matches nothing.
        {R"({"action": "allow", "os": {"name": "osx", "version": ".*"}})", std::nullopt, false, false},
        {R"({"action": "allow", "os": {"version": "x"}})", std::nullopt, false, false},
        {R"({"action": "disallow", "os": {"name": "osx", "version": ".*"}})", std::nullopt, true, true},
        {R"({"action": "allow", "os": {"name": "osx"}})", std::nullopt, true, false},
    };
    // The contexts are built here instead of taken from the fixtures because the system version
    // changes from row to row and may be absent.
    for (const auto& c : cases) {
        EXPECT_EQ(is_rule_allowed(rule(c.rule), RuleContext{Os::Osx, c.os_version}), c.x86) << c.rule;
        EXPECT_EQ(is_rule_allowed(rule(c.rule), RuleContext{Os::OsxArm64, c.os_version}), c.arm) << c.rule;
    }
}

// Two mappings are at work. os_member_for joins system and Java architecture into the member that
// rules are compared with, and class_path_member folds that member back to the plain system. Arm64
// on macOS gives OsxArm64 first and Osx after folding.
TEST(RuleTableTest, SystemAndJavaArchitectureChooseTheMember) {
    using platform::OsFamily;
    struct Case {
        OsFamily system;
        JavaArch arch;
        Os member, class_path;
    };
    // Architectures without a member of their own fall back to the plain system: X86_32 does so on
    // both systems, Arm32 on macOS but not on Linux, which has LinuxArm32. A new member needs a
    // row here with its folded form.
    const Case cases[] = {
        {OsFamily::MacOs, JavaArch::X86_64, Os::Osx, Os::Osx},
        {OsFamily::MacOs, JavaArch::X86_32, Os::Osx, Os::Osx},
        {OsFamily::MacOs, JavaArch::Arm32, Os::Osx, Os::Osx},
        {OsFamily::MacOs, JavaArch::Arm64, Os::OsxArm64, Os::Osx},
        {OsFamily::Linux, JavaArch::X86_64, Os::Linux, Os::Linux},
        {OsFamily::Linux, JavaArch::X86_32, Os::Linux, Os::Linux},
        {OsFamily::Linux, JavaArch::Arm32, Os::LinuxArm32, Os::Linux},
        {OsFamily::Linux, JavaArch::Arm64, Os::LinuxArm64, Os::Linux},
    };
    // The trace adds the architecture to a failure message, as the compared values alone would not
    // tell which row failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(domain::java::debug_name(c.arch));
        EXPECT_EQ(os_member_for(c.system, c.arch), c.member);
        EXPECT_EQ(class_path_member(c.member), c.class_path);
        EXPECT_EQ(is_macos_member(c.member), c.system == OsFamily::MacOs);
    }

    // Launches use the members of the system the service runs on, this one Linux.
    EXPECT_EQ(platform::host_os(), OsFamily::Linux);
    // The rows serve here as a list of architectures, and c.system plays no part: the macOS rows
    // must give Linux members too, because rule_context_for takes the system from the host and the
    // architecture from its argument.
    for (const auto& c : cases) {
        EXPECT_EQ(rule_context_for(c.arch).os, os_member_for(OsFamily::Linux, c.arch));
        EXPECT_EQ(rule_context_for(c.arch).os_version, platform::os_version());
    }
    // This overload takes an architecture in place of a context, so these three results depend on
    // the host being Linux. On Linux x86_64 a rule for osx fails although the architecture would
    // fit.
    EXPECT_TRUE(is_rule_allowed(rule(R"({"action": "allow", "os": {"name": "linux"}})"), JavaArch::X86_64));
    EXPECT_TRUE(is_rule_allowed(rule(R"({"action": "allow", "os": {"name": "linux-arm64"}})"), JavaArch::Arm64));
    EXPECT_FALSE(is_rule_allowed(rule(R"({"action": "allow", "os": {"name": "osx"}})"), JavaArch::X86_64));
    // This system tells its version.
    ASSERT_TRUE(platform::os_version().has_value());
    // The ASSERT before this line ends the test when there is no version; using the arrow on an
    // empty optional would be undefined.
    EXPECT_FALSE(platform::os_version()->empty());
}

// Reduces downloads to pairs of address and path that can be compared and printed. The path is
// made relative by text alone, without touching the disk, and written with forward slashes. A file
// outside /rt/libraries would show up with leading ".." parts instead of being hidden.
std::vector<std::pair<std::string, std::string>> url_and_path(const std::vector<net::Downloadable>& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& d : list)
        out.emplace_back(d.url, d.path.to_path().lexically_relative("/rt/libraries").generic_string());
    return out;
}

// A library can offer a file twice, by its artifact and by its url plus the path built from its
// name: a:b:1 becomes a/b/1/b-1.jar. Entries are told apart by target path, not by address, and on
// a clash the earlier one stays, so two downloads never write the same file in these cases.
TEST(LibraryDownloadsTest, OneEntryPerTargetPath) {
    struct Case {
        const char* name;
        const char* libraries;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The artifact comes before the coordinate file, which decides who wins at the same path. In
    // the row with two libraries the second path holds a "./" part, yet counts as the same target,
    // so paths are compared after such parts are resolved. An empty address yields no entry and
    // does not block the other source: with an empty artifact url the coordinate file still comes
    // through.
    const Case cases[] = {
        {"only name and url: the first of the two entries",
         R"([{"name": "net.fabricmc:intermediary:1.20.1", "url": "https://maven.fabricmc.net/"}])",
         {{"https://maven.fabricmc.net/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
           "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"}}},
        {"artifact and url at the same path: the artifact",
         R"([{"name": "a:b:1", "url": "https://m.example/", "downloads": {"artifact": {"path": "a/b/1/b-1.jar", "sha1": "s", "size": 1, "url": "https://f.example/b.jar"}}}])",
         {{"https://f.example/b.jar", "a/b/1/b-1.jar"}}},
        {"artifact and url at different paths: both",
         R"([{"name": "a:b:1", "url": "https://m.example/", "downloads": {"artifact": {"path": "elsewhere/b.jar", "sha1": "s", "size": 1, "url": "https://f.example/b.jar"}}}])",
         {{"https://f.example/b.jar", "elsewhere/b.jar"}, {"https://m.example/a/b/1/b-1.jar", "a/b/1/b-1.jar"}}},
        {"two libraries with one file: the first library's",
         R"([{"name": "a:b:1", "downloads": {"artifact": {"path": "a/b/1/b-1.jar", "sha1": "s", "size": 1, "url": "https://one.example/b.jar"}}},
             {"name": "a:b:1", "downloads": {"artifact": {"path": "a/b/1/./b-1.jar", "sha1": "s", "size": 1, "url": "https://two.example/b.jar"}}}])",
         {{"https://one.example/b.jar", "a/b/1/b-1.jar"}}},
        // Loader version files give some libraries an empty address: it is no address.
        {"empty url: nothing", R"([{"name": "a:b:1", "url": ""}])", {}},
        {"empty artifact url: the coordinate file only",
         R"([{"name": "a:b:1", "url": "https://m.example/", "downloads": {"artifact": {"path": "a/b/1/b-1.jar", "sha1": "s", "size": 1, "url": ""}}}])",
         {{"https://m.example/a/b/1/b-1.jar", "a/b/1/b-1.jar"}}},
    };
    for (const auto& c : cases) {
        // The name printed on failure is the row's description, since several rows share the
        // library name a:b:1.
        auto list = libraries_into_vec_downloadable(libraries(c.libraries), "/rt/libraries", kX86);
        EXPECT_EQ(url_and_path(list), c.expected) << c.name;
    }
    // The kept entry of a name-and-url library carries the first checksum.
    auto list = libraries_into_vec_downloadable(
        libraries(R"([{"name": "a:b:1", "url": "https://m.example/", "checksums": ["c1", "c2"]}])"), "/rt/libraries", JavaArch::X86_64);
    // Stops here if the list has another length, because list[0] on an empty vector would be
    // undefined.
    ASSERT_EQ(list.size(), 1u);
    // Of c1 and c2 the first is taken as the SHA-1. The size stays unset, not zero, because a
    // library given by name and url states none.
    EXPECT_EQ(list[0].checksum, net::Checksum::sha1("c1"));
    EXPECT_EQ(list[0].size, std::nullopt);
}

// Covers the ways a path can leave the folder: climbing with "..", an absolute path, a climb
// hidden behind a normal first part, and an embedded NUL. A refused entry is skipped with a log
// line and does not fail the list, which is why the harmless library stands last: it must still be
// reached.
TEST(LibraryDownloadsTest, NamesThatWouldLeaveTheLibrariesFolder) {
    // Has to exist before the lists are built, since the warnings checked at the end are written
    // during those calls.
    LogCapture logs;
    // A coordinate with `..` does not even parse.
    EXPECT_FALSE(serde::from_str<Library>(R"({"name": "a:../x:1", "url": "https://m.example/"})").ok());
    const auto list = libraries(R"([
        {"name": ".evil:x:1", "url": "https://m.example/"},
        {"name": ":y:1", "url": "https://m.example/"},
        {"name": "a:artifact:1", "downloads": {"artifact": {"path": "../../etc/x.jar", "sha1": "s", "size": 1, "url": "https://f/x"}}},
        {"name": "a:abs:1", "downloads": {"artifact": {"path": "/etc/x.jar", "sha1": "s", "size": 1, "url": "https://f/x"}}},
        {"name": "a:natives:1", "natives": {"osx": "n"},
         "downloads": {"classifiers": {"n": {"path": "a/../../x.jar", "sha1": "s", "size": 1, "url": "https://f/x"}}}},
        {"name": "a:nul:1", "downloads": {"artifact": {"path": "a/b\u0000c.jar", "sha1": "s", "size": 1, "url": "https://f/x"}}},
        {"name": "ok:fine:1", "downloads": {"artifact": {"path": "ok/fine.jar", "sha1": "s", "size": 1, "url": "https://f/ok"}}}
    ])");
    // The plain concatenation of an empty or dot-led package would be an
    // absolute path: only the resolved coordinate file, inside the folder, stays.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"https://m.example/evil/x/1/x-1.jar", "evil/x/1/x-1.jar"},
        {"https://m.example/y/1/y-1.jar", "y/1/y-1.jar"},
        {"https://f/ok", "ok/fine.jar"},
    };
    auto downloads = libraries_into_vec_downloadable(list, "/rt/libraries", kX86);
    EXPECT_EQ(url_and_path(downloads), expected);
    // Calling rfind with position 0 tests for a prefix: it can match only at the start.
    // Normalising first matters, as /rt/libraries/../x would otherwise pass the test. The trailing
    // slash keeps out a sibling folder such as /rt/libraries2.
    for (const auto& d : downloads)
        EXPECT_EQ(d.path.to_path().lexically_normal().string().rfind("/rt/libraries/", 0), 0u) << d.path;

    // The class path is built by another function and has to refuse the same entries. An entry
    // that slipped through only here would put a file from outside the folder on the class path
    // without any download.
    auto classpath = chain_lwjgl_libs_with_base_libs(list, {}, kX86, "/rt/libraries", ClassPathOnly::Yes);
    EXPECT_EQ(classpath, (std::vector<std::string>{"/rt/libraries/evil/x/1/x-1.jar", "/rt/libraries/y/1/y-1.jar",
                                                   "/rt/libraries/ok/fine.jar"}));
    const std::string text = logs.text();
    // The quoted path shows which candidate was refused. For :y:1 that is the absolute one,
    // although the same library still contributes y/1/y-1.jar.
    EXPECT_NE(text.find("Skipping library a:abs:1 with unsafe path \"/etc/x.jar\""), std::string::npos) << text;
    EXPECT_NE(text.find("Skipping library :y:1 with unsafe path \"/y/1/y-1.jar\""), std::string::npos) << text;
}

// Four names from a version file are checked because they are used as file or folder names: the
// version id, the inherited id, the asset index id and the logging configuration id. The first two
// rows show that dots and dashes inside a name are fine.
TEST(LibraryDownloadsTest, VersionPathNames) {
    // Fills only the fields that the check is tested on and gives the rest fixed dummy values. The
    // logging id sits two levels down, as the first field of the file entry inside the "client"
    // configuration.
    auto version = [](std::string id, std::optional<std::string> inherits, std::string index, std::string logging) {
        pelmora::VersionInfo v;
        v.id = std::move(id);
        v.inheritsFrom = std::move(inherits);
        v.assetIndex.id = std::move(index);
        v.logging = pelmora::LoggingMap{{"client", pelmora::LoggingConfiguration{"-D=${path}", {std::move(logging), "s", 1, "u"}, "x"}}};
        return v;
    };
    struct Case {
        pelmora::VersionInfo v;
        const char* error;  // nullptr: accepted
    };
    // Each refused row has one bad name among good ones, so the message proves which field was
    // caught. An empty id is refused like "..". A backslash counts as a separator even though
    // these tests run on Linux, and the message prints it doubled because the name is shown in
    // escaped form.
    const Case cases[] = {
        {version("1.20.1", "1.20", "5", "client-1.12.xml"), nullptr},
        {version("fabric-loader-0.15.0-1.20.1", std::nullopt, "legacy", "client.xml"), nullptr},
        {version("..", std::nullopt, "5", "c.xml"), "Refusing version id \"..\": it would leave its folder"},
        {version("a/b", std::nullopt, "5", "c.xml"), "Refusing version id \"a/b\": it would leave its folder"},
        {version("1", "/abs", "5", "c.xml"), "Refusing inherited version id \"/abs\": it would leave its folder"},
        {version("1", std::nullopt, "../5", "c.xml"), "Refusing asset index id \"../5\": it would leave its folder"},
        {version("1", std::nullopt, "", "c.xml"), "Refusing asset index id \"\": it would leave its folder"},
        {version("1", std::nullopt, "5", "..\\c.xml"), "Refusing logging configuration id \"..\\\\c.xml\": it would leave its folder"},
    };
    for (const auto& c : cases) {
        auto r = check_version_path_names(c.v);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.v.id;
        } else {
            // The error may be read only after this check, as an accepted version has none. A
            // failure here ends the whole test, so later rows do not run.
            ASSERT_FALSE(r.ok()) << c.error;
            EXPECT_EQ(r.error().display(), c.error);
        }
    }
}

// Objects are named by hash, so two asset names with one hash share one file: three objects give
// two downloads. The folder is the first two characters of the hash, so 0a1b2c lands in 0a. The
// order follows the asset names, not the hashes, since bdf4... comes before 0a1b2c.
TEST(AssetDownloadsTest, SharedObjectsAreFetchedOnce) {
    auto index = serde::from_str<pelmora::AssetsIndex>(R"({"objects": {
        "a/one.ogg": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 2},
        "b/same.ogg": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 2},
        "c/other.ogg": {"hash": "0a1b2c", "size": 1}}})").value();
    auto list = assets_index_into_vec_downloadable(index, "/rt/assets", "https://assets.example/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, std::filesystem::path("/rt/assets/objects/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a"));
    EXPECT_EQ(list[1].url, "https://assets.example/0a/0a1b2c");
}

// The class path starts with the LWJGL list and then adds the version's own libraries. A library
// that is in both keeps the position of the LWJGL entry, while the versions decide which jar is
// used there. The artifacts here have no url: an entry needs a path, not an address to fetch from.
TEST(ClassPathTest, Entries) {
    struct Case {
        const char* name;
        const char* libraries;
        const char* lwjgl;
        RuleContext ctx;
        ClassPathOnly only;
        std::vector<std::string> expected;  // relative to /rt/libraries
        // Left at nullptr, the log is not looked at, so such a row does not claim that nothing was
        // logged.
        const char* warning = nullptr;
    };
    // The base list for the merge rows. The glfw entry comes first and has no counterpart in them,
    // so it shows that unmatched entries stay and that the lwjgl entry is replaced in place, at
    // index 1.
    const char* lwjgl_331 = R"([{"name": "org.lwjgl:lwjgl-glfw:3.3.1", "downloads": {"artifact": {"path": "glfw-3.3.1.jar", "sha1": "s", "size": 1}}},
                               {"name": "org.lwjgl:lwjgl:3.3.1", "downloads": {"artifact": {"path": "lwjgl-3.3.1.jar", "sha1": "s", "size": 1}}}])";
    // Merging compares versions as numbers where they can be read: 3.3.3 replaces 3.3.1, 3.2.0
    // does not, and not-a-version replaces it. The classifier is part of the key, so natives-macos
    // stands beside the plain jar. Natives go by the folded member: on Arm64 macOS the class path
    // takes natives-osx-${arch}, with 64 filled in, and so x86.jar, not arm.jar. A system without
    // a natives entry gives nothing, while a named classifier that does not exist also logs a
    // warning.
    const Case cases[] = {
        {"newer version wins at the first position", R"([
            {"name": "a:first:1", "downloads": {"artifact": {"path": "first.jar", "sha1": "s", "size": 1}}},
            {"name": "org.lwjgl:lwjgl:3.3.3", "downloads": {"artifact": {"path": "lwjgl-3.3.3.jar", "sha1": "s", "size": 1}}}])",
         lwjgl_331, kX86, ClassPathOnly::Yes, {"glfw-3.3.1.jar", "lwjgl-3.3.3.jar", "first.jar"}},
        {"older version in the version is dropped", R"([
            {"name": "org.lwjgl:lwjgl:3.2.0", "downloads": {"artifact": {"path": "lwjgl-3.2.0.jar", "sha1": "s", "size": 1}}}])",
         lwjgl_331, kX86, ClassPathOnly::Yes, {"glfw-3.3.1.jar", "lwjgl-3.3.1.jar"}},
        {"unreadable version replaces", R"([
            {"name": "org.lwjgl:lwjgl:not-a-version", "downloads": {"artifact": {"path": "lwjgl-odd.jar", "sha1": "s", "size": 1}}}])",
         lwjgl_331, kX86, ClassPathOnly::Yes, {"glfw-3.3.1.jar", "lwjgl-odd.jar"}},
        {"a classifier is its own key", R"([
            {"name": "org.lwjgl:lwjgl:3.3.1:natives-macos", "downloads": {"artifact": {"path": "natives.jar", "sha1": "s", "size": 1}}}])",
         lwjgl_331, kX86, ClassPathOnly::Yes, {"glfw-3.3.1.jar", "lwjgl-3.3.1.jar", "natives.jar"}},
        {"kept off the class path", R"([
            {"name": "a:off:1", "include_in_classpath": false, "downloads": {"artifact": {"path": "off.jar", "sha1": "s", "size": 1}}},
            {"name": "a:on:1", "downloads": {"artifact": {"path": "on.jar", "sha1": "s", "size": 1}}}])",
         "[]", kX86, ClassPathOnly::Yes, {"on.jar"}},
        {"all libraries without the flag", R"([
            {"name": "a:off:1", "include_in_classpath": false, "downloads": {"artifact": {"path": "off.jar", "sha1": "s", "size": 1}}}])",
         "[]", kX86, ClassPathOnly::No, {"off.jar"}},
        {"rules: empty list and a system rule", R"([
            {"name": "a:never:1", "rules": [], "downloads": {"artifact": {"path": "never.jar", "sha1": "s", "size": 1}}},
            {"name": "a:arm:1", "rules": [{"action": "allow", "os": {"name": "osx-arm64"}}], "downloads": {"artifact": {"path": "arm.jar", "sha1": "s", "size": 1}}}])",
         "[]", kArm, ClassPathOnly::Yes, {"arm.jar"}},
        {"maven coordinate without downloads", R"([{"name": "net.fabricmc:fabric-loader:0.15.0", "url": "https://maven.fabricmc.net/"}])",
         "[]", kX86, ClassPathOnly::Yes, {"net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar"}},
        {"no way to fetch", R"([{"name": "a:nothing:1"}])", "[]", kX86, ClassPathOnly::Yes, {},
         "Library a:nothing:1 has no method of retrieval (no downloads or url)"},
        {"an empty url is no way to fetch", R"([{"name": "a:blank:1", "url": ""}])", "[]", kX86, ClassPathOnly::Yes, {},
         "Library a:blank:1 has no method of retrieval (no downloads or url)"},
        {"downloads without artifact or classifiers", R"([{"name": "a:empty:1", "downloads": {}}])", "[]", kX86,
         ClassPathOnly::Yes, {}, "Library a:empty:1 has downloads but no artifact or classifier"},
        {"natives by the osx member even for Arm64", R"([{"name": "a:nat:1", "natives": {"osx": "natives-osx-${arch}", "osx-arm64": "natives-arm"},
            "downloads": {"classifiers": {"natives-osx-64": {"path": "x86.jar", "sha1": "s", "size": 1}, "natives-arm": {"path": "arm.jar", "sha1": "s", "size": 1}}}}])",
         "[]", kArm, ClassPathOnly::Yes, {"x86.jar"}},
        {"natives by the linux member on Linux, also for Arm64", R"([{"name": "a:nat:1", "natives": {"osx": "natives-osx", "linux": "natives-linux", "linux-arm64": "natives-linux-arm64"},
            "downloads": {"classifiers": {"natives-osx": {"path": "osx.jar", "sha1": "s", "size": 1}, "natives-linux": {"path": "linux.jar", "sha1": "s", "size": 1}, "natives-linux-arm64": {"path": "linux-arm.jar", "sha1": "s", "size": 1}}}}])",
         "[]", kLinuxArm, ClassPathOnly::Yes, {"linux.jar"}},
        {"rules on Linux", R"([
            {"name": "a:mac:1", "rules": [{"action": "allow", "os": {"name": "osx"}}], "downloads": {"artifact": {"path": "mac.jar", "sha1": "s", "size": 1}}},
            {"name": "a:lin:1", "rules": [{"action": "allow", "os": {"name": "linux"}}], "downloads": {"artifact": {"path": "lin.jar", "sha1": "s", "size": 1}}},
            {"name": "a:notmac:1", "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}], "downloads": {"artifact": {"path": "notmac.jar", "sha1": "s", "size": 1}}}])",
         "[]", kLinux, ClassPathOnly::Yes, {"lin.jar", "notmac.jar"}},
        {"natives without an osx entry", R"([{"name": "a:nat:1", "natives": {"linux": "natives-linux"},
            "downloads": {"classifiers": {"natives-linux": {"path": "linux.jar", "sha1": "s", "size": 1}}}}])",
         "[]", kX86, ClassPathOnly::Yes, {}},
        {"native key missing", R"([{"name": "a:nat:1:natives", "natives": {"osx": "natives-osx"},
            "downloads": {"classifiers": {"natives-linux": {"path": "linux.jar", "sha1": "s", "size": 1}}}}])",
         "[]", kX86, ClassPathOnly::Yes, {}, "Library a:nat:1:natives has classifier but missing native key natives-osx"},
    };
    for (const auto& c : cases) {
        // A capture for each row keeps a warning from one row from satisfying the next.
        LogCapture logs;
        auto entries = chain_lwjgl_libs_with_base_libs(libraries(c.libraries), libraries(c.lwjgl), c.ctx, "/rt/libraries", c.only);
        std::vector<std::string> expected;
        for (const auto& e : c.expected) expected.push_back("/rt/libraries/" + e);
        EXPECT_EQ(entries, expected) << c.name;
        if (c.warning) { EXPECT_NE(logs.text().find(c.warning), std::string::npos) << c.name << "\n" << logs.text(); }
    }
}

// Position matters to this test: the rows at 0 to 2 carry rules and the last one is the class path
// placeholder, still unfilled because the list is a template.
TEST(DefaultJvmArgsTest, NineArgumentsOnlyTheLastSixOnMacOs) {
    auto args = get_default_jvm_args();
    ASSERT_EQ(args.size(), 9u);
    const auto& row3 = args[2].get<pelmora::ArgumentKind::Ruled>();
    // The C++ literal stands for ^10, two backslashes and a dot. The text is compared as it is,
    // without being run as a pattern.
    EXPECT_EQ(row3.rules[0].os->version, std::string("^10\\\\."));
    EXPECT_EQ(row3.value.get<pelmora::ArgumentValueKind::Many>(),
              (std::vector<std::string>{"-Dos.name=Windows 10", "-Dos.version=10.0"}));
    EXPECT_EQ(args[8].get<pelmora::ArgumentKind::Normal>(), "${classpath}");
    for (const auto& ctx : {kX86, kArm})
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& rules = args[i].get<pelmora::ArgumentKind::Ruled>().rules;
            // An argument counts as taken when all its rules allow it, so one failing rule is
            // enough here. An empty rule list would make all_of true and fail the check.
            EXPECT_FALSE(std::all_of(rules.begin(), rules.end(), [&](const auto& r) { return is_rule_allowed(r, ctx); })) << i;
        }
}

}  // namespace
}  // namespace tarnel::minecraft

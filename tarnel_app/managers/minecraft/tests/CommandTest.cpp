/*
 * Checks the complete argument list that generate_startup_command builds, and how extra Java
 * arguments are split, without starting a game. Versions and LWJGL groups are read from JSON
 * fixtures, a Launch holds the other inputs, and its run() produces the command. Whole lists or
 * exact slices are compared where possible because order matters: memory options, JVM arguments,
 * extra arguments, main class, game arguments. The target system is an input too, so macOS and
 * Linux commands are both checked whatever the host is.
 */
#include "tarnel_app/managers/minecraft/Command.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "platform/OsVersion.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::minecraft {
namespace {

using domain::java::JavaArch;
using assets::AssetsDir;
using assets::AssetsDirKind;
using minecraft_test::LogCapture;
using Args = std::vector<std::string>;

// A distinctive text, so that a search through captured log output can only hit it if the token
// itself was written.
constexpr const char* kToken = "tok-SECRET-123";
constexpr const char* kUuid = "069a79f444e94726a5befca90e38aaf5";

std::string fixture(std::string_view name) {
    return ::tarnel::testkit::read_source_file("tarnel_app/managers/minecraft/tests/fixtures/" + std::string(name));
}
pelmora::VersionInfo version(std::string_view name) { return pelmora::read_version_info(fixture(name)).value(); }
pelmora::LibraryGroup lwjgl(std::string_view name) { return pelmora::read_library_group(fixture(name)).value(); }

// The filled microsoft member is what puts the token into the command; without it the command
// carries the word "offline" instead.
account::FullAccount microsoft_account() {
    account::FullAccount a;
    a.username = "Steve";
    a.uuid = kUuid;
    a.microsoft = account::MicrosoftTokens{};
    a.microsoft->access_token = Secret<std::string>(kToken);
    return a;
}

domain::java::JavaComponent java(JavaArch arch) {
    domain::java::JavaComponent j;
    j.path = "/usr/bin/java";
    j.arch = arch;
    return j;
}

// The inputs of one launch, with defaults for an x86-64 Java on macOS, a signed-in account, no
// extra arguments and no window size. A test changes just the fields it is about; the memory
// limits are fixed in run() and show up as -Xmx2048m and -Xms512m.
struct Launch {
    AssetsDir assets = AssetsDir{AssetsDirKind::Root, "/rt/assets"};
    JavaArch arch = JavaArch::X86_64;
    account::FullAccount account = microsoft_account();
    std::string extra;
    std::optional<WindowSize> window;

    platform::OsFamily system = platform::OsFamily::MacOs;

    Args run(const pelmora::VersionInfo& v, const pelmora::LibraryGroup& group) const {
        // The member follows `system`, but the version text is read from the host, so a fixture
        // rule with a version condition would be matched against the machine running the tests.
        const RuleContext rules{os_member_for(system, arch), platform::os_version()};
        return generate_startup_command(assets, rules, account, v, "/rt/instances/Inst", extra, "/rt", group, window,
                                        2048, 512);
    }
};

// Joins with the colon that separates class-path entries on macOS and Linux: {"a", "b"} becomes
// "a:b", and an empty list becomes an empty string.
std::string join(const Args& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ":") + p;
    return out;
}

TEST(StartupCommandTest, LegacyMinecraftArguments) {
    const auto v = version("legacy-1.7.10.json");
    const auto group = lwjgl("lwjgl-2.json");
    // Expected for both architectures: class-path natives are looked up by the system's plain
    // member, so an Arm64 Java gets the natives-osx jar as well.
    const std::string platform = "/rt/libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-osx.jar";
    struct Case {
        JavaArch arch;
        Args classpath;
    };
    // Arm64 has one more entry, twitch-platform. Its rule disallows "osx", and an Arm64 Java is
    // evaluated as "osx-arm64", so the rule does not match and the library stays. The LWJGL jar
    // leads and the client jar closes the class path in both cases.
    const Case cases[] = {
        {JavaArch::X86_64, {"/rt/libraries/org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
                            "/rt/libraries/com/mojang/realms/1.3.5/realms-1.3.5.jar", platform,
                            "/rt/libraries/net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar",
                            "/rt/libraries/net/minecraft/client/1.7.10/1.7.10.jar"}},
        {JavaArch::Arm64, {"/rt/libraries/org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
                           "/rt/libraries/com/mojang/realms/1.3.5/realms-1.3.5.jar", platform,
                           "/rt/libraries/tv/twitch/twitch-platform/5.16/twitch-platform-5.16.jar",
                           "/rt/libraries/net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar",
                           "/rt/libraries/net/minecraft/client/1.7.10/1.7.10.jar"}},
    };
    for (const auto& c : cases) {
        Launch launch;
        launch.assets = AssetsDir{AssetsDirKind::Resources, "/rt/instances/Inst/instance/resources"};
        launch.arch = c.arch;
        launch.extra = "-Dextra=1";
        // There is no -XstartOnFirstThread although the system is macOS, because this version runs
        // on LWJGL 2. The empty string before --session is an argument of its own and counts in
        // the comparison.
        const Args expected = {
            "-Xmx2048m", "-Xms512m",
            "-Dfml.ignoreInvalidMinecraftCertificates=true", "-Djava.library.path=/rt/natives/1.7.10",
            "-Dminecraft.launcher.brand=Vexlar", "-Dminecraft.launcher.version=2.0.40", "-cp", join(c.classpath),
            "-Dextra=1",
            "net.minecraft.client.main.Main",
            "--username", "Steve", "--version", "1.7.10", "--gameDir", "/rt/instances/Inst/instance",
            "--assetIndex", "1.7.10", "--uuid", kUuid, "--accessToken", kToken, "--userProperties", "{}",
            "--userType", "msa", "", "--session", kToken,
        };
        EXPECT_EQ(launch.run(v, group), expected) << domain::java::debug_name(c.arch);
    }
}

TEST(StartupCommandTest, ModernArgumentsWithRulesAndFeatures) {
    const auto v = version("modern-1.20.1.json");
    const auto group = lwjgl("lwjgl-3.json");
    // The group itself brings lwjgl 3.3.1, as the mod loader test shows. Here the version lists
    // 3.3.3, which wins but takes over the position of the group's entry, ahead of blocklist. The
    // text ends with a colon and `client` starts with one, so the natives jar fits between them
    // without an empty entry.
    const std::string base = "/rt/libraries/org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1.jar:"
                             "/rt/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar:"
                             "/rt/libraries/com/mojang/blocklist/1.0.10/blocklist-1.0.10.jar:";
    const std::string client = ":/rt/libraries/net/minecraft/client/1.20.1/1.20.1.jar";
    const Args head = {"-Xmx2048m", "-Xms512m", "-Dlog4j.configurationFile=/rt/logging_configs/client-1.12.xml"};
    const Args natives = {"-Dempty.rules=kept", "-Djava.library.path=/rt/natives/1.20.1", "-Djna.tmpdir=/rt/natives/1.20.1",
                          "-Dminecraft.launcher.brand=Vexlar", "-Dminecraft.launcher.version=2.0.40", "-cp"};
    const Args game = {"net.minecraft.client.main.Main",
                       "--username", "Steve", "--version", "1.20.1", "--gameDir", "/rt/instances/Inst/instance",
                       "--assetsDir", "/rt/assets", "--assetIndex", "5", "--uuid", kUuid, "--accessToken", kToken,
                       "--userType", "msa", "--versionType", "release", "--width=854", "--height=480"};
    // Flattens the parts into one list. The class path is passed as a list with a single string,
    // so it remains one argument.
    auto concat = [](std::initializer_list<Args> parts) {
        Args out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        JavaArch arch;
        Args expected;
    };
    const Case cases[] = {
        // x86-64: the version's own macOS rule gives -XstartOnFirstThread, so it is not added again.
        {JavaArch::X86_64,
         concat({head, {"-XstartOnFirstThread"}, natives,
                 {base + "/rt/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar" + client},
                 {"-Dfoo=a b", "-XX:+UseG1GC"}, game})},
        // Arm64: the arm-only argument and natives; -XstartOnFirstThread comes after the extra arguments.
        {JavaArch::Arm64,
         concat({head, {"-Dorg.lwjgl.arm=true"}, natives,
                 {base + "/rt/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos-arm64.jar" + client},
                 {"-Dfoo=a b", "-XX:+UseG1GC", "-XstartOnFirstThread"}, game})},
    };
    for (const auto& c : cases) {
        Launch launch;
        launch.arch = c.arch;
        // The quotes are removed but keep the space inside the value, and the run of three spaces
        // yields no empty argument: the result is "-Dfoo=a b" and "-XX:+UseG1GC".
        launch.extra = R"(-Dfoo="a b"   -XX:+UseG1GC)";
        // The size arguments of the version depend on a feature that a given window turns on; 854
        // and 480 fill in --width and --height.
        launch.window = WindowSize{854, 480};
        EXPECT_EQ(launch.run(v, group), c.expected) << domain::java::debug_name(c.arch);
    }
}

// Two names are in play: the natives folder uses the loader's own id, neoforge-20.4.80, while the
// client jar and --version use the release it inherits from, 1.20.4. The two jars on the module
// path after -p must not appear again after -cp.
TEST(StartupCommandTest, ModLoaderInheritingFromARelease) {
    const Args expected = {
        "-Xmx2048m", "-Xms512m",
        "-Djava.library.path=/rt/natives/neoforge-20.4.80",
        "-DignoreList=securejarhandler,asm-,1.20.4.jar,1.20.4.jar",
        "-DlibraryDirectory=/rt/libraries",
        "-p",
        "/rt/libraries/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar:"
        "/rt/libraries/cpw/mods/securejarhandler/2.1.24/securejarhandler-2.1.24.jar",
        "-cp",
        "/rt/libraries/org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1.jar:/rt/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar:"
        "/rt/libraries/net/neoforged/fancymodloader/loader/2.0.7/loader-2.0.7.jar:"
        "/rt/libraries/net/fabricmc/sponge-mixin/0.12.5+mixin.0.8.5/sponge-mixin-0.12.5+mixin.0.8.5.jar:"
        "/rt/libraries/net/minecraft/client/1.20.4/1.20.4.jar",
        "-XstartOnFirstThread",
        "cpw.mods.bootstraplauncher.BootstrapLauncher",
        "--fml.neoForgeVersion", "20.4.80", "--launchTarget", "forgeclient",
        "--gameDir", "/rt/instances/Inst/instance", "--version", "1.20.4",
    };
    EXPECT_EQ(Launch{}.run(version("neoforge-merged.json"), lwjgl("lwjgl-3.json")), expected);
}

// The slice of `command` from `first` (inclusive) to `last` (exclusive).
Args between(const Args& command, std::string_view first, std::string_view last) {
    // The second search starts at the first match, so an earlier occurrence of `last` cannot
    // produce a reversed range. With {"-cp", "X", "Main"}, the slice from "-cp" to "Main" is
    // {"-cp", "X"}, so element 1 is the class path. A missing `first` gives an empty list, and a
    // missing `last` runs to the end.
    auto from = std::find(command.begin(), command.end(), first);
    auto to = std::find(from, command.end(), last);
    return Args(from, to);
}
// Matches a whole argument, not a part of one; text inside a longer argument, such as a class
// path, needs a search in each word.
bool has(const Args& command, std::string_view text) { return std::find(command.begin(), command.end(), text) != command.end(); }

TEST(StartupCommandTest, JvmListsAndDefaults) {
    const auto group = lwjgl("lwjgl-3.json");
    auto v = version("modern-1.20.1.json");
    // Removes the key itself, which is what brings in the default JVM arguments; an empty list
    // under the key is a different case, checked further down. The game arguments stay.
    v.arguments->erase(pelmora::ArgumentType::Jvm);
    for (auto arch : {JavaArch::X86_64, JavaArch::Arm64}) {
        Launch launch;
        launch.arch = arch;
        launch.extra = "-Dx=1";
        const auto command = launch.run(v, group);
        // Elements 0 to 2 are the two memory options and the logging configuration, so the six
        // default arguments fill 3 to 8. Element 8 is the class path and is compared with itself:
        // only its place after -cp matters here.
        const Args jvm(command.begin() + 3, command.begin() + 9);
        EXPECT_EQ(jvm, (Args{"-Dfml.ignoreInvalidMinecraftCertificates=true", "-Djava.library.path=/rt/natives/1.20.1",
                             "-Dminecraft.launcher.brand=Vexlar", "-Dminecraft.launcher.version=2.0.40", "-cp", command[8]}));
        // The version's own macOS rule went away with the JVM list, so x86-64 now gets
        // -XstartOnFirstThread in the same place as Arm64: after the extra arguments and before
        // the main class.
        EXPECT_EQ(Args(command.begin() + 9, command.begin() + 12),
                  (Args{"-Dx=1", "-XstartOnFirstThread", "net.minecraft.client.main.Main"}));
    }

    // A present but empty list gets no defaults.
    (*v.arguments)[pelmora::ArgumentType::Jvm] = {};
    // With no defaults there is no -cp and no natives path either, so the added flag directly
    // follows the logging configuration.
    const auto command = Launch{}.run(v, group);
    EXPECT_EQ(Args(command.begin(), command.begin() + 5),
              (Args{"-Xmx2048m", "-Xms512m", "-Dlog4j.configurationFile=/rt/logging_configs/client-1.12.xml",
                    "-XstartOnFirstThread", "net.minecraft.client.main.Main"}));

    // Without `requires` naming LWJGL 3 and without a macOS rule: no -XstartOnFirstThread.
    v.requires_.reset();
    // This relies on the JVM list still being empty from the step above; otherwise the version's
    // own macOS rule would supply the flag on x86-64.
    EXPECT_FALSE(has(Launch{}.run(v, group), "-XstartOnFirstThread"));

    // Already among the extra arguments: not added a second time.
    auto modern = version("modern-1.20.1.json");
    Launch arm;
    // On Arm64 the version does not supply the flag itself, so it can come only from the extra
    // arguments or from the automatic addition. A count of 1 shows that the addition was held
    // back.
    arm.arch = JavaArch::Arm64;
    arm.extra = "-XstartOnFirstThread";
    const auto arm_command = arm.run(modern, group);
    EXPECT_EQ(std::count(arm_command.begin(), arm_command.end(), "-XstartOnFirstThread"), 1);

    // No window size: no size arguments, and the feature-guarded ones stay out.
    const auto plain = Launch{}.run(modern, group);
    for (const auto& a : plain) {
        EXPECT_FALSE(a.starts_with("--width") || a.starts_with("--height") || a == "--demo" || a.starts_with("--quickPlay")) << a;
        // Every placeholder has to be filled in or removed; a leftover "${" would reach the game
        // as literal text.
        EXPECT_EQ(a.find("${"), std::string::npos) << a;
    }
    EXPECT_FALSE(has(plain, "--xuid") || has(plain, "--clientId"));
}

// Linux members: Linux natives on the class path, the version's macOS-only
// arguments left out, and no -XstartOnFirstThread even for LWJGL 3.
TEST(StartupCommandTest, OnLinux) {
    Launch legacy;
    legacy.system = platform::OsFamily::Linux;
    const auto legacy_command = legacy.run(version("legacy-1.7.10.json"), lwjgl("lwjgl-2.json"));
    // at(1) throws when the slice has no class path, so a malformed command fails the test instead
    // of reading past the end.
    const std::string legacy_cp = between(legacy_command, "-cp", "net.minecraft.client.main.Main").at(1);
    EXPECT_NE(legacy_cp.find("lwjgl-platform-2.9.1-natives-linux.jar"), std::string::npos) << legacy_cp;
    EXPECT_EQ(legacy_cp.find("natives-osx"), std::string::npos) << legacy_cp;
    EXPECT_NE(legacy_cp.find("twitch-platform-5.16.jar"), std::string::npos) << legacy_cp;  // disallowed on osx only

    // The two architectures are evaluated as different members, "linux" and "linux-arm64", so both
    // are needed to show that neither matches a macOS rule.
    for (auto arch : {JavaArch::X86_64, JavaArch::Arm64}) {
        SCOPED_TRACE(domain::java::debug_name(arch));
        Launch modern;
        modern.system = platform::OsFamily::Linux;
        modern.arch = arch;
        const auto command = modern.run(version("modern-1.20.1.json"), lwjgl("lwjgl-3.json"));
        // Searches inside each word because the natives jar would be hidden in the middle of the
        // class path, where has() cannot find it.
        for (const auto& word : command) {
            EXPECT_EQ(word.find("XstartOnFirstThread"), std::string::npos);
            EXPECT_EQ(word.find("natives-macos"), std::string::npos) << word;
            EXPECT_NE(word, "-Dorg.lwjgl.arm=true");
        }
        EXPECT_TRUE(has(command, "net.minecraft.client.main.Main"));
    }

    // Without rules given, the command is the one for the system the service runs on.
    const auto v = version("modern-1.20.1.json");
    const auto group = lwjgl("lwjgl-3.json");
    Launch here;
    // The overload that takes a Java component derives its rules from the host. Setting `system`
    // to the host makes run() build the same rules explicitly, so the two commands must be equal
    // on whatever machine this runs.
    here.system = platform::host_os();
    EXPECT_EQ(generate_startup_command(here.assets, java(here.arch), here.account, v, "/rt/instances/Inst", here.extra,
                                       "/rt", group, here.window, 2048, 512),
              here.run(v, group));
}

// With the resources layout the files already lie in the instance, so --assetsDir has to disappear
// together with its value rather than be left with an empty one.
TEST(StartupCommandTest, AssetsDirectoryKinds) {
    const auto v = version("modern-1.20.1.json");
    const auto group = lwjgl("lwjgl-3.json");
    struct Case {
        AssetsDir assets;
        Args expected;
    };
    const Case cases[] = {
        {AssetsDir{AssetsDirKind::Root, "/rt/assets"}, {"--assetsDir", "/rt/assets", "--assetIndex"}},
        {AssetsDir{AssetsDirKind::Virtual, "/rt/assets/virtual/legacy"}, {"--assetsDir", "/rt/assets/virtual/legacy", "--assetIndex"}},
        {AssetsDir{AssetsDirKind::Resources, "/rt/instances/Inst/instance/resources"}, {"--assetIndex"}},
    };
    for (const auto& c : cases) {
        Launch launch;
        launch.assets = c.assets;
        auto command = launch.run(v, group);
        // The value of --gameDir serves as the anchor, and the arguments right after it are
        // compared. The match is on the whole argument, so the longer resources path cannot be
        // taken for it. For the resources case the slice is one element, and finding --assetIndex
        // there proves that --assetsDir is gone.
        auto from = std::find(command.begin(), command.end(), "/rt/instances/Inst/instance") + 1;
        EXPECT_EQ(Args(from, from + static_cast<long>(c.expected.size())), c.expected) << c.assets.path;
    }
}

TEST(StartupCommandTest, OfflineAccountAndEmptyClassPath) {
    auto v = version("legacy-1.7.10.json");
    v.libraries.clear();
    Launch launch;
    // Dropping the tokens makes the account an offline one; the word "offline" then fills both
    // --accessToken and the --session value that ends the command.
    launch.account.microsoft.reset();
    const auto command = launch.run(v, pelmora::LibraryGroup{});
    EXPECT_EQ(between(command, "--accessToken", "--userProperties"), (Args{"--accessToken", "offline"}));
    EXPECT_EQ(command.back(), "offline");
    // Only the client jar: no empty class-path entry (which would mean the working directory).
    EXPECT_EQ(between(command, "-cp", "net.minecraft.client.main.Main"),
              (Args{"-cp", "/rt/libraries/net/minecraft/client/1.7.10/1.7.10.jar"}));
}

TEST(StartupCommandTest, TokenNeverLogged) {
    // Must be alive before the command is built, since the messages to inspect are written during
    // that call.
    LogCapture logs;
    auto v = version("modern-1.20.1.json");
    // A reference into the version, so the appended arguments become the last two of the command.
    auto& game = (*v.arguments)[pelmora::ArgumentType::Game];
    // The token shares an argument with an unknown placeholder on purpose: a warning that printed
    // the whole argument would expose it. The expected warning names just the placeholder.
    game.push_back(pelmora::Argument::normal("--token ${auth_access_token} ${mystery}"));
    game.push_back(pelmora::Argument::normal("--other ${auth_session}"));
    const auto command = Launch{}.run(v, lwjgl("lwjgl-3.json"));
    // The unknown placeholder is replaced by nothing, which leaves the space before it at the end.
    // The argument is not split at its spaces.
    EXPECT_EQ(command[command.size() - 2], std::string("--token ") + kToken + " ");
    EXPECT_EQ(command.back(), std::string("--other ") + kToken);
    const std::string text = logs.text();
    EXPECT_NE(text.find("Failed to parse argument: Unknown argument placeholder: mystery"), std::string::npos) << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
}

// Covers the splitting rules one at a time: separators, double quotes, backslashes and characters
// outside ASCII.
TEST(ExtraJavaArgsTest, Splitting) {
    struct Case {
        const char* text;
        Args expected;
    };
    // An empty pair of quotes yields no argument, and text touching a closing quote is joined on,
    // so "-Da=1 2" followed by b gives -Da=1 2b. A backslash escapes a quote or another backslash
    // and is otherwise kept, so C:\\dir and C:\dir both end up as C:\dir, and a trailing one
    // survives. Single quotes are ordinary characters. The no-break space U+00A0 and the
    // ideographic space U+3000 separate like a blank unless quoted, while accented letters do not
    // split a word.
    const Case cases[] = {
        {"", {}},
        {"\"\"", {}},
        {"   ", {}},
        {"-Xss1M  -Da=b\t-Dc=d\n", {"-Xss1M", "-Da=b", "-Dc=d"}},
        {R"(-Dname="two words" x)", {"-Dname=two words", "x"}},
        {R"("-Da=1 2"b)", {"-Da=1 2b"}},
        {R"(-Dq=\"quoted\")", {"-Dq=\"quoted\""}},
        {R"(-Dp=C:\\dir)", {"-Dp=C:\\dir"}},
        {R"(-Dp=C:\dir)", {"-Dp=C:\\dir"}},
        {R"(end\)", {"end\\"}},
        {"'single quotes' stay", {"'single", "quotes'", "stay"}},
        {"a\u00a0b\u3000c", {"a", "b", "c"}},
        {"\"a\u00a0b\"", {"a\u00a0b"}},
        {"caf\u00e9 na\u00efve", {"caf\u00e9", "na\u00efve"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_extra_java_args(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tarnel::minecraft

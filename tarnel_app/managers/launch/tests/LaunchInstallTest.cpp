// Launches that install the game: a vanilla and a Fabric instance prepared
// against the fake version-metadata service and file host, then started as a
// fake game that records its command line.

#include "tarnel_app/managers/java/BoundedChild.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"

namespace tarnel::instance_test {
namespace {

using domain::LaunchStateKind;
using domain::ModLoaderType;

// The fake hosts come first: they set the base addresses the app reads.
struct InstallLibrary {
    testing::VanillaHost host;
    LaunchLibrary lib;
    fs::path argv_file;

    InstallLibrary() {
        // The real steps, except the Java choice: the game is a script.
        lib.steps = with_step(launch::default_prepare_steps(), launch::kJavaStep, lib.fake_java());
        lib.install_launch();
        argv_file = lib.root / "argv.txt";
        lib.java_path = lib.script("java", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                               argv_file.string() + "'\necho 'game started'\nprintf 'last words'");
    }

    // Launches and waits for the game to end; the stdout lines of the launch.
    std::string launch(InstanceId id, const std::string& token) {
        fs::remove(argv_file);
        StdoutCapture out(lib.root / "stdout");
        auto handle = lib.request(id, LaunchLibrary::account(token));
        EXPECT_TRUE(handle.ok()) << handle.error().display();
        if (handle.ok()) lib.finish(*handle);
        out.restore();
        return out.text();
    }

    std::vector<std::string> argv() { return lines_of(slurp_file(argv_file)); }
};

// The word after `flag`, or "<missing>".
std::string after(const std::vector<std::string>& argv, const std::string& flag) {
    auto it = std::find(argv.begin(), argv.end(), flag);
    return it == argv.end() || it + 1 == argv.end() ? "<missing>" : *(it + 1);
}
bool has(const std::vector<std::string>& argv, const std::string& word) {
    return std::find(argv.begin(), argv.end(), word) != argv.end();
}

TEST(LaunchInstall, VanillaInstallsOnFirstLaunchAndRunsWithTheFullCommandLine) {
    InstallLibrary t;
    auto& lib = t.lib;
    const auto id = lib.add_instance("one", /*setup=*/true);

    const auto lines = t.launch(id, "secret-token-1");
    EXPECT_NE(lines.find("_INSTANCE_STATE_:GAME_LAUNCHED|"), std::string::npos) << lines;
    EXPECT_NE(lines.find("_INSTANCE_STATE_:GAME_CLOSED|"), std::string::npos) << lines;
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
    EXPECT_FALSE(lib.state(id).get<LaunchStateKind::Inactive>().failed_task);

    // Everything was fetched once, into the runtime folder.
    EXPECT_EQ(t.host.file_requests().size(), 7u);  // client, logging, 3 libraries, 2 objects
    const fs::path libs = lib.root / "libraries";
    EXPECT_EQ(slurp_file(libs / "net/minecraft/client/1.20.1/1.20.1.jar"), "client classes");
    EXPECT_EQ(slurp_file(lib.root / "natives/1.20.1/liblwjgl.so"), "native code");
    for (const auto& [name, bytes] : t.host.objects) {
        const auto hash = testing::sha1_hex(bytes);
        EXPECT_EQ(slurp_file(lib.root / "assets/objects" / hash.substr(0, 2) / hash), bytes) << name;
    }
    EXPECT_FALSE(fs::exists(lib.root / "instances/one/.setup"));

    const auto argv = t.argv();
    const std::string classpath = after(argv, "-cp");
    for (const auto& jar : {libs / "org/example/core/1.0/core-1.0.jar", libs / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
                            libs / "net/minecraft/client/1.20.1/1.20.1.jar"})
        EXPECT_NE(classpath.find(jar.string()), std::string::npos) << jar << " in " << classpath;
    EXPECT_TRUE(has(argv, "-Djava.library.path=" + (lib.root / "natives/1.20.1").string()));
    EXPECT_TRUE(has(argv, "-Dlog4j.configurationFile=" + (lib.root / "logging_configs/client-1.12.xml").string()));
    EXPECT_TRUE(has(argv, "net.minecraft.client.main.Main"));
    EXPECT_EQ(after(argv, "--username"), "Steve");
    EXPECT_EQ(after(argv, "--version"), "1.20.1");
    EXPECT_EQ(after(argv, "--gameDir"), (lib.root / "instances/one/instance").string());
    EXPECT_EQ(after(argv, "--assetsDir"), (lib.root / "assets").string());
    EXPECT_EQ(after(argv, "--assetIndex"), "5");
    EXPECT_EQ(after(argv, "--accessToken"), "secret-token-1");

    // The game's output, the last line included, is in the log; the token is not.
    const auto log = lib.only_log_file("one");
    EXPECT_NE(log.find("game started"), std::string::npos);
    EXPECT_NE(log.find("last words"), std::string::npos);
    EXPECT_EQ(log.find("secret-token-1"), std::string::npos);

    // Everything present: the second launch fetches nothing and runs the same command.
    fs::remove_all(lib.logs_dir("one"));
    t.host.files.clear_requests();
    t.launch(id, "secret-token-1");
    EXPECT_EQ(t.host.file_requests(), std::vector<std::string>{});
    EXPECT_EQ(t.argv(), argv);
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
}

TEST(LaunchInstall, FabricRunsItsLoaderOnTheReleaseItNames) {
    InstallLibrary t;
    auto& lib = t.lib;
    using testing::VanillaHost;
    Json fabric = {{"id", "fabric-loader-0.14.21-${vexlar.gameVersion}"},
                   {"inheritsFrom", "${vexlar.gameVersion}"},
                   {"releaseTime", VanillaHost::kTime},
                   {"time", VanillaHost::kTime},
                   {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                   {"libraries", Json::array({{{"name", "net.fabricmc:intermediary:${vexlar.gameVersion}"},
                                               {"url", t.host.files.url("/files/maven/")}}})},
                   {"type", "release"}};
    t.host.serve_loader("fabric", "0.14.21", fabric);
    testing::put_file(t.host.host / "maven/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar", "intermediary");
    const auto id = lib.add_instance("fab", false, [](domain::info::Instance& cfg) {
        cfg.game_configuration.version = domain::GameVersion{
            serde::kind<domain::GameVersionKind::Standard>,
            domain::StandardVersion{"1.20.1", {{ModLoaderType::Fabric, "0.14.21"}}}};
    });

    t.launch(id, "tok");
    EXPECT_FALSE(lib.state(id).get<LaunchStateKind::Inactive>().failed_task);
    const auto argv = t.argv();
    EXPECT_TRUE(has(argv, "net.fabricmc.loader.impl.launch.knot.KnotClient"));
    EXPECT_FALSE(has(argv, "net.minecraft.client.main.Main"));
    // The game is told its release; natives sit under the loader version's own id.
    EXPECT_EQ(after(argv, "--version"), "1.20.1");
    EXPECT_TRUE(has(argv, "-Djava.library.path=" + (lib.root / "natives/fabric-loader-0.14.21-1.20.1").string()));
    const std::string classpath = after(argv, "-cp");
    const fs::path libs = lib.root / "libraries";
    EXPECT_NE(classpath.find((libs / "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar").string()),
              std::string::npos)
        << classpath;
    EXPECT_NE(classpath.find((libs / "net/minecraft/client/1.20.1/1.20.1.jar").string()), std::string::npos)
        << classpath;
}

// The machine's own Java runs the generated command line. The game is a class
// compiled here that exits 0 only when it was started with this system's
// natives; a JVM option this system's Java does not know would stop it first.
TEST(LaunchInstall, TheMachinesJavaRunsTheGeneratedCommandLine) {
    const auto javac = java::find_in_search_path("javac");
    const auto java = java::find_in_search_path("java");
    if (!javac || !java) GTEST_SKIP() << "no JDK on PATH";
    InstallLibrary t;
    auto& lib = t.lib;
    const fs::path src = lib.root / "src/net/minecraft/client/main/Main.java";
    testing::put_file(src,
                      "package net.minecraft.client.main;\n"
                      "import java.io.File;\n"
                      "public class Main {\n"
                      "  public static void main(String[] args) {\n"
                      "    File natives = new File(System.getProperty(\"java.library.path\"), \"liblwjgl.so\");\n"
                      "    System.out.println(\"game natives \" + natives.isFile() + \" args \" + args.length);\n"
                      "    System.exit(natives.isFile() ? 0 : 3);\n"
                      "  }\n"
                      "}\n");
    auto compiled = java::run_bounded_child_blocking(*javac, {"-d", (lib.root / "classes").string(), src.string()},
                                                     {std::chrono::seconds(120)});
    ASSERT_TRUE(compiled.ok()) << compiled.error().display();
    ASSERT_EQ(compiled->exit_code, 0) << compiled->err;
    t.host.set_client_jar(t.host.zip_bytes(
        {{"net/minecraft/client/main/Main.class", slurp_file(lib.root / "classes/net/minecraft/client/main/Main.class")}}));
    lib.java_path = *java;
    const auto id = lib.add_instance("real", /*setup=*/true);

    t.launch(id, "tok");
    ASSERT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
    EXPECT_FALSE(lib.state(id).get<LaunchStateKind::Inactive>().failed_task);
    const auto log = lib.only_log_file("real");
    EXPECT_NE(log.find("game natives true"), std::string::npos) << log;
    EXPECT_NE(log.find("exit status: 0"), std::string::npos) << log;
}

TEST(LaunchInstall, AFailedInstallEndsTheLaunchWithoutStartingTheGame) {
    InstallLibrary t;
    auto& lib = t.lib;
    fs::remove(t.host.host / "client.jar");
    const auto id = lib.add_instance("broken", true);
    const auto lines = t.launch(id, "tok");
    EXPECT_EQ(lines.find("GAME_LAUNCHED"), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(t.argv_file));
    ASSERT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
    EXPECT_TRUE(lib.state(id).get<LaunchStateKind::Inactive>().failed_task);
    // Not set up: the marker stays for the next attempt.
    EXPECT_TRUE(fs::exists(lib.root / "instances/broken/.setup"));
}

}  // namespace
}  // namespace tarnel::instance_test

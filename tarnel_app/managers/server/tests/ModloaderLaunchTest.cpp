/*
 * Checks how a modded server's launch is put together: Forge argument files are parsed into a
 * LaunchConfig, the config is stored as JSON and read back, and server_arguments turns it into a
 * Java command line. The first tests feed text or files in and compare whole results. The last one
 * starts a real child process through the fixture and follows it to its exit. Parsing and
 * command-line cases sit in tables whose name is printed on failure, so a new rule usually needs
 * just a new row.
 */
#include "tarnel_app/managers/server/ModloaderLaunch.hpp"

#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/ServerProcess.hpp"
#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "testkit/RecordDamage.hpp"

#include <map>
#include <variant>

namespace tarnel::server_test {
namespace {

using server::LaunchConfig;
using Args = std::vector<std::string>;

// Leaves jar_path and classpath at their defaults; tests that need them set them on the returned
// value.
LaunchConfig config(std::optional<std::string> main, Args jvm, Args game) {
    LaunchConfig c;
    c.main_class = std::move(main);
    c.extra_jvm_args = std::move(jvm);
    c.extra_game_args = std::move(game);
    return c;
}

// The first dotted word that is not an option is the main class, and it divides the rest:
// arguments before it go to the JVM list, those after it to the game list. A line starting with a
// dash keeps its value beside it, so "-a 1" before the class gives the two JVM arguments "-a" and
// "1".
TEST(ForgeArgs, LinesAreClassifiedAndSplitLikeAJavaArgumentFile) {
    struct Case {
        const char* name;
        const char* text;
        LaunchConfig expected;
    };
    // C++ escaping hides what the parser sees in the escape row. The file text there is
    // -Dpath="C:\\dir\tx", and inside the quotes the double backslash becomes one backslash and \t
    // becomes a tab.
    const Case cases[] = {
        {"empty", "", {}},
        {"one class", "net.minecraft.server.Main", config("net.minecraft.server.Main", {}, {})},
        // An option with its value on one line is two arguments, as `java @file` reads it.
        {"installer layout",
         "# comment\n-p libraries/a.jar:libraries/b.jar\n--add-modules ALL-MODULE-PATH\n-Dx=1\n"
         "cpw.mods.bootstraplauncher.BootstrapLauncher\n--launchTarget forgeserver\n--fml.forgeVersion 47.2.0\n",
         config("cpw.mods.bootstraplauncher.BootstrapLauncher",
                {"-p", "libraries/a.jar:libraries/b.jar", "--add-modules", "ALL-MODULE-PATH", "-Dx=1"},
                {"--launchTarget", "forgeserver", "--fml.forgeVersion", "47.2.0"})},
        {"quotes keep blanks", "-Dname=\"a b\" 'c d'\nmain.Class \"x y\"\n",
         config("main.Class", {"-Dname=a b", "c d"}, {"x y"})},
        {"escapes inside quotes", "-Dpath=\"C:\\\\dir\\tx\"\nm.C\n", config("m.C", {"-Dpath=C:\\dir\tx"}, {})},
        {"comment after arguments", "-Xss4m # stack\nm.C\n", config("m.C", {"-Xss4m"}, {})},
        {"no dot before the class is lost, after it is a program argument", "nogui\nm.C\nnogui\n",
         config("m.C", {}, {"nogui"})},
        {"@ after the class is a Java argument", "m.C\n@more.txt\n-x\n", config("m.C", {"@more.txt"}, {"-x"})},
        {"windows line endings", "-a 1\r\nm.C\r\n--b 2\r\n", config("m.C", {"-a", "1"}, {"--b", "2"})},
        {"no main class", "-Xmx1G\n", config(std::nullopt, {"-Xmx1G"}, {})},
        {"blank lines and indentation", "\n   \n  -a\n\tm.C\n", config("m.C", {"-a"}, {})},
    };
    for (const auto& c : cases) EXPECT_EQ(server::parse_forge_args(c.text), c.expected) << c.name;
}

TEST(ForgeArgs, ArgumentFileIsFoundWhereTheInstallersPutIt) {
    ServerLibrary lib;
    const fs::path data = lib.root / "servers" / "f" / "server";
    fs::create_directories(data);
    // With no argument file anywhere below the data directory the result is empty, not an error.
    EXPECT_FALSE(server::find_args_file(data, "1.20.1-47.2.0"));

    const auto forge = data / "libraries/net/minecraftforge/forge";
    // Two installed versions make the choice visible. The full name picks its own folder, "47.2.0"
    // finds 1.20.1-47.2.0 although the game version is left out, and "9.9" matches neither folder
    // yet still yields the 47.2.0 file instead of nothing.
    write_file(forge / "1.20.1-47.1.0" / "unix_args.txt", "old");
    write_file(forge / "1.20.1-47.2.0" / "unix_args.txt", "new");
    EXPECT_EQ(server::find_args_file(data, "1.20.1-47.2.0"), forge / "1.20.1-47.2.0" / "unix_args.txt");
    EXPECT_EQ(server::find_args_file(data, "47.2.0"), forge / "1.20.1-47.2.0" / "unix_args.txt");
    EXPECT_EQ(server::find_args_file(data, "9.9"), forge / "1.20.1-47.2.0" / "unix_args.txt");

    const auto neo = lib.root / "servers" / "n" / "server";
    write_file(neo / "libraries/net/neoforged/neoforge/20.4.80/unix_args.txt", "neo");
    EXPECT_EQ(server::find_args_file(neo, "20.4.80"), neo / "libraries/net/neoforged/neoforge/20.4.80/unix_args.txt");

    write_file(data / "unix_args.txt", "top");  // the data directory comes first
    EXPECT_EQ(server::find_args_file(data, "1.20.1-47.2.0"), data / "unix_args.txt");
}

TEST(LaunchConfigFile, ReadAndWrite) {
    ServerLibrary lib;
    const fs::path root = lib.root / "servers" / "cfg";
    fs::create_directories(root);
    // A config file that does not exist reads as the default config, so a server without a mod
    // loader needs no file.
    EXPECT_EQ(*lib.run(server::read_launch_config(root)), LaunchConfig{});

    LaunchConfig fabric;
    fabric.jar_path = "fabric-server-launch.jar";
    ASSERT_TRUE(lib.run(server::save_launch_config(root, fabric)).ok());
    // The exact bytes are pinned: member order, two-space indent, null for an unset optional,
    // empty lists written out, and no newline at the end.
    EXPECT_EQ(slurp(root / "modloader_config.json"),
              "{\n  \"jar_path\": \"fabric-server-launch.jar\",\n  \"main_class\": null,\n  \"classpath\": [],\n"
              "  \"extra_jvm_args\": [],\n  \"extra_game_args\": []\n}");
    EXPECT_EQ(*lib.run(server::read_launch_config(root)), fabric);

    // A quote, a backslash and a two-byte UTF-8 character must survive the trip through JSON
    // escaping.
    LaunchConfig odd = config("a.\"B\"\\", {"\xC3\xA9"}, {"x"});
    ASSERT_TRUE(lib.run(server::save_launch_config(root, odd)).ok());
    EXPECT_EQ(*lib.run(server::read_launch_config(root)), odd);

    // A null or absent optional and an unknown key are accepted: main_class is missing here and x
    // is ignored. The lists are required, so the next text fails because extra_game_args is
    // absent.
    write_file(root / "modloader_config.json", "{\"jar_path\": null, \"classpath\": [], \"extra_jvm_args\": [], \"extra_game_args\": [], \"x\": 1}");
    EXPECT_EQ(*lib.run(server::read_launch_config(root)), LaunchConfig{});
    write_file(root / "modloader_config.json", "{\"classpath\": [], \"extra_jvm_args\": []}");
    EXPECT_EQ(lib.run(server::read_launch_config(root)).error().display(), "Failed to parse modloader_config.json");
    write_file(root / "modloader_config.json", "{");
    EXPECT_EQ(lib.run(server::read_launch_config(root)).error().display(), "Failed to parse modloader_config.json");

    // Saving does not create the server folder; a missing one is an error and stays missing.
    EXPECT_EQ(lib.run(server::save_launch_config(lib.root / "missing", fabric)).error().display(),
              "Failed to write modloader_config.json");
    EXPECT_FALSE(fs::exists(lib.root / "missing"));
}

// modloader_config.json through each damage of the one list: a damaged
// optional member reads as none; anything worse fails the read at once (a
// link is not followed, a pipe not waited on) with the file named.
TEST(LaunchConfigFile, EachDamageHasItsSoundOutcome) {
    ServerLibrary lib;
    const fs::path root = lib.root / "servers" / "cfg";
    const fs::path file = root / "modloader_config.json";
    fs::create_directories(root);
    LaunchConfig sound = config("m.Main", {"-Da=1"}, {"--g"});
    sound.jar_path = "fabric-server-launch.jar";
    // The wrong-type text equals the sound record except that jar_path is the number 5. That is
    // why the expected value below is the sound config with jar_path reset and all else kept.
    const testkit::RecordSample sample{
        domain::server::write_launch_config(sound),
        R"({"jar_path":5,"main_class":"m.Main","classpath":[],"extra_jvm_args":["-Da=1"],"extra_game_args":["--g"]})",
        server::kMaxServerFileBytes};
    LaunchConfig salvaged = sound;
    salvaged.jar_path.reset();
    const std::string parse = "Failed to parse modloader_config.json", read = "Failed to read modloader_config.json";
    // A LaunchConfig here means the read succeeds with that value; a string is the message of the
    // expected failure. Content that was read but is not valid JSON gives the parse message, while
    // binary, oversized or non-regular files give the read message.
    const std::map<testkit::Damage, std::variant<LaunchConfig, std::string>> expected = {
        {testkit::Damage::Truncated, parse}, {testkit::Damage::Empty, parse},     {testkit::Damage::Binary, read},
        {testkit::Damage::WrongTypes, salvaged}, {testkit::Damage::Huge, read}, {testkit::Damage::Link, read},
        {testkit::Damage::Directory, read},   {testkit::Damage::Fifo, read},
    };
    // The loop runs over the shared damage list and not over the map, so a damage added there
    // without a row here fails at the lookup instead of going untested.
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        auto it = expected.find(damage);
        ASSERT_NE(it, expected.end()) << "no outcome stated";
        testkit::put_damaged(file, damage, sample);
        auto got = lib.run(server::read_launch_config(root));
        if (const auto* value = std::get_if<LaunchConfig>(&it->second)) {
            ASSERT_TRUE(got.ok()) << got.error().display_chain();
            EXPECT_EQ(*got, *value);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().display(), std::get<std::string>(it->second));
            EXPECT_NE(got.error().display_chain().find("modloader_config.json"), std::string::npos);
        }
    }
}

TEST(ServerCommandLine, ArgumentsFromTheLaunchConfiguration) {
    ServerLibrary lib;
    const fs::path root = lib.root / "servers" / "cmd";
    const fs::path data = root / "server";
    // Both jars must exist on disk, because a configured jar that is missing is replaced by
    // server.jar.
    write_file(data / "server.jar", "jar");
    write_file(data / "fabric-server-launch.jar", "jar");
    auto jar_config = [](std::optional<std::string> jar) {
        LaunchConfig c;
        c.jar_path = std::move(jar);
        return c;
    };
    // The class path is joined with a colon, the separator Java uses on Unix, giving
    // "a.jar:b.jar".
    LaunchConfig with_cp = config("m.Main", {"-Da=1"}, {"--g"});
    with_cp.classpath = {"a.jar", "b.jar"};
    struct Case {
        const char* name;
        LaunchConfig config;
        std::string extra;
        Args tail;  // after -Xmx/-Xms
    };
    const std::string server_jar = (data / "server.jar").string();
    // A main class takes the place of -jar, and -cp appears when the class path has entries. The
    // config's JVM arguments come before the class, its game arguments after it, and nogui closes
    // every row. An unclosed quote in the extra text drops all of that text, so even the
    // well-formed -Da is not passed on.
    const Case cases[] = {
        {"vanilla", {}, "", {"-jar", server_jar, "nogui"}},
        {"configured jar", jar_config("fabric-server-launch.jar"), "", {"-jar", (data / "fabric-server-launch.jar").string(), "nogui"}},
        {"missing jar falls back", jar_config("gone.jar"), "", {"-jar", server_jar, "nogui"}},
        {"main class without class path", config("m.Main", {}, {}), "", {"m.Main", "nogui"}},
        {"main class with class path", with_cp, "", {"-Da=1", "-cp", "a.jar:b.jar", "m.Main", "--g", "nogui"}},
        {"extra words, quoted", {}, "-XX:+UseG1GC \"-Dmotd=a b\"", {"-XX:+UseG1GC", "-Dmotd=a b", "-jar", server_jar, "nogui"}},
        {"unsplittable extra adds nothing", {}, "-Da \"open", {"-jar", server_jar, "nogui"}},
    };
    for (const auto& c : cases) {
        // The two numbers are the maximum and the minimum heap in MiB: 2048 and 1024 become
        // -Xmx2048m and -Xms1024m.
        auto args = server::server_arguments({lib.java, root, 2048, 1024, c.extra, c.config});
        ASSERT_TRUE(args.ok()) << c.name;
        Args expected{"-Xmx2048m", "-Xms1024m"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(*args, expected) << c.name;
    }
    // With server.jar gone there is nothing to fall back to, and the error names the configured
    // jar, not server.jar.
    fs::remove(data / "server.jar");
    auto missing = server::server_arguments({lib.java, root, 1, 1, "", jar_config("gone.jar")});
    EXPECT_EQ(missing.error().display(), "Server jar not found at " + (data / "gone.jar").string());
}

TEST(ServerProcessHandle, ExitLatchStaysSetAndQueuesReportTheirEnd) {
    ServerLibrary lib;
    server::ExitLatch latch;
    // Before set() the timed wait runs out and gives false.
    EXPECT_FALSE(lib.run(latch.wait_for(20ms)));
    latch.set();
    EXPECT_TRUE(lib.run(latch.wait_for(20ms)));  // a waiter after the exit returns at once
    lib.run(latch.wait());

    // A process that has ended: the writer and the exit waiter are gone.
    const fs::path root = lib.root / "servers" / "short";
    write_file(root / "server" / "server.jar", "jar");
    // With this marker in the data directory the child is expected to print "crashing" and exit
    // with status 1, which the lines collected below confirm.
    write_file(root / "server" / "crash-on-start", "");
    auto [tx, rx] = server::console_line_queue();
    // The lambda captures nothing and takes its arguments by value, so the coroutine frame owns
    // them for as long as the task runs.
    auto handle = lib.run([](server::LaunchParams p, server::ConsoleLineSender c) -> rt::Task<Result<server::ServerHandle>> {
        co_return server::start_local_server(p, 1, std::move(c));
    }({lib.java, root, 64, 64, "", {}}, std::move(tx)));
    ASSERT_TRUE(handle.ok());
    // Waiting for the exit first makes sure that the kill below meets a process that has already
    // ended.
    lib.run(handle->exit.wait());
    auto killed = lib.run(server::kill_process(*handle));
    ASSERT_FALSE(killed.ok());
    EXPECT_EQ(killed.error().display(), "Failed to send kill signal to server");
    // The command writer may end a little after the exit is reported, so sending is retried until
    // it fails.
    EXPECT_TRUE(lib.eventually([&] {
        auto r = lib.run(server::send_command(*handle, "x"));
        return !r.ok() && r.error().display() == "Failed to send command to server";
    }));
    // Receiving ends when the last sender is gone. A sender kept alive anywhere would make this
    // loop wait forever, so the test also checks that the process tasks let go of theirs.
    std::vector<std::string> lines;
    while (auto line = lib.run(rx.recv())) lines.push_back(*line);
    std::sort(lines.begin(), lines.end());  // the exit line may come before the last output
    EXPECT_EQ(lines, (std::vector<std::string>{"[Vexlar] Server process exited: exit status: 1", "crashing"}));

    // A Java path that does not exist fails in the call itself, before there is a handle to wait
    // on.
    auto spawn_failed = server::start_local_server({lib.root / "no-java", root, 64, 64, "", {}}, 2, server::console_line_queue().first);
    EXPECT_EQ(spawn_failed.error().display(), "Failed to spawn server process");
}

}  // namespace
}  // namespace tarnel::server_test

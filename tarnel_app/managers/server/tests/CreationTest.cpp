/*
 * Runs server creation from end to end: the request checks, the folder and its record, the jar
 * download, the loader installers and the launch configuration they leave. `CreationFixture` puts
 * fake hosts in place of the network services and points the loaders' base URLs at them through
 * environment variables, so the library has to be built after both. A creation hands back its id
 * while the install may still be running; fixture tests therefore wait in `installed`, which turns
 * the end state into nothing or an error chain. A fake java runs the "installer jars" as shell
 * scripts and leaves its arguments in files that the tests read back.
 */
#include "tarnel_app/managers/server/Creation.hpp"

#include <set>

#include "tarnel_app/domain/PendingFolder.hpp"

#include "tarnel_app/managers/server/Library.hpp"
#include "tarnel_app/managers/server/ModloaderInstall.hpp"
#include "tarnel_app/managers/server/ModpackInstall.hpp"
#include "tarnel_app/managers/server/Records.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::server_test {
namespace {

using server::Installing;
using server::Stopped;
using testing::sha1_hex;

// The folder name is the cleaned display name, then `_` and the creation time in milliseconds.
// Characters such as `/`, `:`, `?` and control codes are dropped before the blanks at the ends are
// trimmed, which is why `/ x` gives `x` without a leading blank. If nothing is left, the base is
// `server`.
TEST(ServerShortpath, FolderNamesFromDisplayNames) {
    const auto T = server::Clock::time_point(std::chrono::milliseconds(1700000000123));
    const std::string t = "_1700000000123";
    // The cut to 64 characters comes after the trimming: 63 x's followed by ` y` are 65 long, the
    // first 64 stay, and the base ends in a space. Cleaning goes by whole visible characters
    // rather than code points, so an accent shares the fate of the letter or slash it sits on.
    const std::pair<std::string, std::string> cases[] = {
        {"My Server", "My Server"},
        {"  a/b:c  ", "abc"},
        {"???", "server"},
        {"", "server"},
        {"   ", "server"},
        {"/ x", "x"},
        {"a\tb", "ab"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {std::string(63, 'x') + " y", std::string(63, 'x') + " "},
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},  // a letter with a combining accent stays whole
        {"/\xCC\x81z", "z"},                            // a slash with an accent goes whole
        {"a\xC2\x85" "b", "ab"},                        // C1 control
    };
    for (const auto& [name, base] : cases) EXPECT_EQ(server::generate_shortpath(name, T), base + t) << name;
    // A time before the epoch is clamped: -5 ms gives the suffix `_0`, so no minus sign gets into
    // a folder name.
    EXPECT_EQ(server::generate_shortpath("A", server::Clock::time_point(std::chrono::milliseconds(-5))), "A_0");
}

// A request is refused for its first fault in order (name, port, text of the
// name); one that passes goes to its group, or to the default group.
TEST(ServerCreation, RequestedServersAreCheckedInOrder) {
    ServerLibrary lib;
    // Looked up first because the last case names no group and must come back with this id.
    const auto default_group = lib.run(server::get_default_group(lib.manager()));
    ASSERT_TRUE(default_group.ok());
    struct Case {
        std::string name;
        std::optional<std::int32_t> port;
        std::optional<domain::server::ServerGroupId> group;
        std::string expected;  // the error, or the group's id
    };
    // Rows with two faults pin the order. The empty name comes with port 0 and is reported as the
    // name; the name with a NUL comes with port 70000 and is reported as the port, and with a
    // valid port its text is blamed. The explicit length 3 is needed, since a plain literal would
    // end at the NUL. Group 42 is handed back as given, though this test makes no such group.
    const Case cases[] = {
        {"", 0, std::nullopt, "server name cannot be empty"},
        {std::string("a\0b", 3), 70000, std::nullopt, "Port must be between 1 and 65535, not 70000"},
        {std::string("a\0b", 3), 25565, std::nullopt, "`name` contains a NUL character"},
        {"caf\xC3", std::nullopt, std::nullopt, "`name` is not valid UTF-8"},
        {"Alpha", 1, domain::server::ServerGroupId{42}, "42"},
        {"Alpha", std::nullopt, std::nullopt, std::to_string(*default_group)},
    };
    for (const auto& c : cases) {
        // Success and refusal are folded into one string, so a request that passes by mistake
        // shows a group id where the message should be.
        auto group = lib.run(server::check_requested_server(lib.manager(), c.name, c.port, c.group));
        EXPECT_EQ(group.ok() ? std::to_string(*group) : group.error().display(), c.expected) << c.name;
    }
}

// The version-metadata service and file host with a server jar, the loaders'
// services on one more fake, and the server library (made after the hosts, so
// that it points at them).
struct CreationFixture {
    // Members are built in this order and destroyed in reverse: hosts, then the variables that
    // hold their URLs, then the library. The library is thus gone before the services it talks to.
    testing::VanillaHost host;
    testkit::FakeHttpServer loaders{"127.0.0.3"};
    // The four loaders share one fake server; the path prefixes keep their routes apart.
    testkit::ScopedEnv fabric{"TARNEL_FABRIC_META_BASE", loaders.url("/fabric")};
    testkit::ScopedEnv quilt{"TARNEL_QUILT_META_BASE", loaders.url("/quilt")};
    testkit::ScopedEnv forge{"TARNEL_FORGE_MAVEN_BASE", loaders.url("/forge")};
    testkit::ScopedEnv neoforge{"TARNEL_NEOFORGE_MAVEN_BASE", loaders.url("/neo")};
    std::string jar_bytes = "dedicated server classes";
    // Optional so that its construction can wait for the constructor's body. A plain member would
    // be built before the server jar is routed.
    std::optional<ServerLibrary> lib;

    CreationFixture() {
        set_server_jar(jar_bytes);
        lib.emplace();
    }
    // The version document names `described` while the host serves `served`.
    void set_server_jar(const std::string& served, std::optional<std::string> described = std::nullopt) {
        // With `described` left out, both sides are the same bytes and the download checks out.
        // Passing it gives a jar that cannot match its own metadata.
        host.version["downloads"]["server"] = host.hosted("server.jar", described.value_or(served), false);
        testing::put_file(host.host / "server.jar", served);
        // The route answers with the text dumped here, so a later change to `host.version` has no
        // effect until it is dumped and routed again.
        host.meta.route("GET", "/meta/minecraft/v2/versions/1.20.1.json", testkit::FakeResponse::json(host.version.dump()));
    }
    // A fake installer "jar" (shell lines run by the fake java) with its published SHA-1.
    void serve_installer(const std::string& path, const std::string& script) {
        loaders.route("GET", path, testkit::FakeResponse::text(script));
        // The checksum file has the hash, two blanks and a file name, the form `sha1sum` prints,
        // so the reader must take the first word and not the whole body.
        loaders.route("GET", path + ".sha1", testkit::FakeResponse::text(sha1_hex(script) + "  installer.jar\n"));
    }

    // The id comes back as soon as the server is recorded; the install goes on in the background.
    // Callers that look at files must go through `installed` first.
    ServerId create(std::optional<std::string> loader = std::nullopt, std::optional<std::string> version = std::nullopt) {
        server::CreateServerArgs args{"My Server", "1.20.1", std::nullopt, 1, std::move(loader), std::move(version)};
        auto id = lib->run(server::create_server(lib->manager(), std::move(args)));
        // A gtest ASSERT needs a function returning void, so a refusal is thrown instead: the test
        // ends there and the report carries the whole chain.
        if (!id.ok()) throw std::runtime_error(id.error().display_chain());
        return *id;
    }
    // Waits for the install's end; the failed task's error chain when it failed.
    std::optional<std::string> installed(ServerId id) {
        // Stopped is the end state of a good install and of a failed one alike; `failed_task`
        // tells them apart.
        EXPECT_TRUE(lib->eventually([&] {
            auto s = lib->state(id);
            return s && std::holds_alternative<Stopped>(*s);
        }));
        auto s = std::get<Stopped>(*lib->state(id));
        if (!s.failed_task) return std::nullopt;
        auto task = lib->run(vtask::get_task(lib->app->visual_task_manager(lib->app), *s.failed_task));
        // These two texts stand for states that should not occur. They are neither empty nor an
        // error chain, so the comparisons in the tests fail on them and show which one it was.
        if (!task) return "no task";
        if (const auto* failed = std::get_if<domain::ProgressFailed>(&task->progress)) return failed->error.display_chain();
        return "not failed";
    }
    fs::path data(ServerId id) { return lib->data_dir(id); }
};

TEST(ServerCreation, VanillaServerIsPlacedAndProvisioned) {
    CreationFixture f;
    auto& lib = *f.lib;
    // Events from the library's set-up are thrown away here, so that the count below covers this
    // one creation.
    lib.drain_events();
    const ServerId first = f.create();
    auto s = lib.state(first);
    ASSERT_TRUE(s);
    // Both states are right at this point: the install runs alongside the test and may already be
    // over.
    EXPECT_TRUE(std::holds_alternative<Installing>(*s) || std::holds_alternative<Stopped>(*s));
    EXPECT_EQ(f.installed(first), std::nullopt);
    EXPECT_EQ(slurp(f.data(first) / "server.jar"), f.jar_bytes);
    EXPECT_NE(slurp(f.data(first) / "server.properties").find("server-port=25565\n"), std::string::npos);
    // The launch configuration lives beside the data folder, not in it. A vanilla server has no
    // loader to describe, so none is written.
    EXPECT_FALSE(fs::exists(f.data(first).parent_path() / "modloader_config.json"));
    std::vector<std::string> events;
    for (auto& e : lib.drain_events())
        if (e.starts_with("server.")) events.push_back(std::move(e));
    // Five server events are due: the server list and the groups, then both again, now with the
    // details of the server. The size is asserted before the two slices, because `begin() + 2` and
    // `end() - 3` need that many elements.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2),
              (std::vector<std::string>{"server.getAllServers", "server.getGroups"}));
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"server.getAllServers", "server.getGroups", "server.getServerDetails"}));

    // Each new server goes to the top of its group and of the library root.
    const ServerId second = f.create();
    EXPECT_EQ(f.installed(second), std::nullopt);
    auto details = lib.run(server::server_details(lib.manager(), second));
    ASSERT_TRUE(details.ok());
    EXPECT_EQ(details->port, 25565);
    EXPECT_EQ(details->server_type, server::ServerType::Vanilla);
    {
        // The top is reached by counting down: the first server gets 0 and the second -1, in the
        // group's order and in the library's. The first row still holds 0 afterwards, so a new
        // server costs no renumbering of the others.
        auto row1 = *lib.run(lib.client().server().find_unique(db::server::id.equals(first.value)).exec());
        auto row2 = *lib.run(lib.client().server().find_unique(db::server::id.equals(second.value)).exec());
        EXPECT_EQ(row1->index, 0);
        EXPECT_EQ(row1->library_position, 0);
        EXPECT_EQ(row2->index, -1);
        EXPECT_EQ(row2->library_position, -1);
        EXPECT_EQ(row2->server_type, "vanilla");
        // Both servers are called "My Server"; their folders must differ all the same.
        EXPECT_NE(row1->shortpath, row2->shortpath);
    }
    // The capital letter matters: `create_server` words this refusal differently from
    // `check_requested_server`, which starts it in lower case.
    EXPECT_EQ(lib.run(server::create_server(lib.manager(), {"", "1.20.1", {}, 1, {}, {}})).error().display(),
              "Server name cannot be empty");

    // The EULA, then a start of the provisioned server.
    ASSERT_TRUE(lib.run(server::accept_eula(lib.manager(), first)).ok());
    EXPECT_EQ(slurp(f.data(first) / "eula.txt"), "eula=true\n");
    // Starting comes after the acceptance, and the server is killed at the end so that no child
    // process outlives the test.
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), first)).ok());
    (void)lib.run(server::kill_server(lib.manager(), first));
}

// The folder exists before the record: a record that cannot be written takes
// it away again, for an empty server and for one from a pack.
TEST(ServerCreation, ACreationWhoseRecordCannotBeWrittenLeavesNoFolder) {
    ServerLibrary lib;
    // The trigger aborts inserts into the server table and nothing else, so a creation gets
    // through its folder step and fails at the record.
    auto refuse = lib.client()._raw_execute(
        "CREATE TRIGGER refuse_servers BEFORE INSERT ON \"Server\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(lib.run(std::move(refuse)).ok());
    struct Case {
        const char* name;
        // The creations are kept as functions so that they run inside the loop, where their
        // failures are traced to the right case.
        std::function<Result<ServerId>()> create;
    } cases[] = {
        {"empty server", [&] { return lib.run(server::create_server(lib.manager(), {"Refused", "1.20.1", {}, 1, {}, {}})); }},
        {"from a pack",
         [&] {
             server::CreateFromModpackArgs args{"Refused", std::nullopt, domain::server::ServerGroupId{1},
                                                server::ModrinthModpackSource{"p", "v"},
                                                std::nullopt};
             return lib.run(server::create_server_from_modpack(lib.manager(), std::move(args)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = c.create();
        ASSERT_FALSE(id.ok());
        // The trigger's own word in the chain proves that the record was what failed. A refusal
        // before the folder was made would also leave the disk empty and prove nothing.
        EXPECT_NE(id.error().display_chain().find("refused"), std::string::npos) << id.error().display_chain();
        EXPECT_TRUE(fs::is_empty(lib.root / "servers"));
        // The manager's map in memory has to be clear as well, or a server without a row or a
        // folder would linger there.
        EXPECT_TRUE(lib.run(lib.manager()->servers.read())->empty());
    }
}

// Creations of one name at once (in the same millisecond, often) each get a
// folder and a record of their own.
TEST(ServerCreation, ServersOfOneNameCreatedAtOnceGetFoldersOfTheirOwn) {
    ServerLibrary lib;
    constexpr int kServers = 8;
    // The manager is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures live in the lambda object and can be gone when it resumes.
    auto all = [](server::ServerManagerRef m) -> rt::Task<std::vector<Result<ServerId>>> {
        std::vector<rt::Task<Result<ServerId>>> creations;
        // The tasks are gathered first and awaited together, so that the creations overlap.
        // Awaiting them one by one would give them different milliseconds and hide a clash of
        // names.
        for (int i = 0; i < kServers; ++i) creations.push_back(server::create_server(m, {"Twin", "1.20.1", {}, 1, {}, {}}));
        co_return co_await rt::join_all(std::move(creations));
    };
    const auto ids = lib.run(all(lib.manager()));
    std::set<std::string> folders;
    for (const auto& id : ids) {
        ASSERT_TRUE(id.ok()) << id.error().display_chain();
        // Any end of the install will do here; whether it succeeded is not looked at, since the
        // folders and records are the subject.
        ASSERT_TRUE(lib.eventually([&] {
            auto s = lib.state(*id);
            return s && std::holds_alternative<Stopped>(*s);
        }));
        const fs::path root = lib.data_dir(*id).parent_path();
        folders.insert(root.filename().string());
        EXPECT_TRUE(fs::is_directory(root / "server"));
        // The marker stands for a folder whose row is not written yet. If it stayed, the next
        // start-up load would take the folder for an abandoned one and remove it.
        EXPECT_FALSE(fs::exists(root / std::string(domain::kPendingRowMarkerName)));
    }
    // A set drops duplicates, so eight entries mean eight different names. The count on disk adds
    // that no creation left a spare folder behind while looking for a free name.
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(kServers));
    EXPECT_EQ(std::distance(fs::directory_iterator(lib.root / "servers"), fs::directory_iterator()), kServers);
}

TEST(ServerCreation, JarIsVerifiedAgainstTheVersionMetadata) {
    CreationFixture f;
    auto& lib = *f.lib;
    // Wrong bytes on the host: the install fails and leaves no jar and no properties.
    f.set_server_jar("tampered classes", f.jar_bytes);
    const ServerId bad = f.create();
    auto failure = f.installed(bad);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Failed to download server jar"), std::string::npos) << *failure;
    EXPECT_FALSE(fs::exists(f.data(bad) / "server.jar"));
    // The properties are missing too, which shows that the provisioning stops at the failed jar
    // and does not go on to the later files.
    EXPECT_FALSE(fs::exists(f.data(bad) / "server.properties"));
    auto state = std::get<Stopped>(*lib.state(bad));
    EXPECT_TRUE(state.failed_task.has_value());

    // A partial jar left behind is replaced rather than trusted.
    f.set_server_jar(f.jar_bytes);
    // These are the first 14 of the jar's 24 bytes, as a download cut short would leave them. The
    // file exists and begins correctly, so just its checksum or size can give it away.
    write_file(f.data(bad) / "server.jar", "dedicated serv");
    // Called directly, without an install around it. It takes the server's folder, the parent of
    // the data folder, and puts the jar in `server` below it.
    auto fixed = lib.run(server::download_vanilla_server_jar(lib.app, f.data(bad).parent_path(), "1.20.1", nullptr, {}));
    ASSERT_TRUE(fixed.ok()) << fixed.error().display_chain();
    EXPECT_EQ(slurp(f.data(bad) / "server.jar"), f.jar_bytes);
    // No document is routed for this version, so the lookup has to end in an error and not in a
    // jar of some other version.
    auto unknown = lib.run(server::download_vanilla_server_jar(lib.app, f.data(bad).parent_path(), "1.99.9", nullptr, {}));
    EXPECT_FALSE(unknown.ok());
}

TEST(ServerModloaders, FabricLauncherAndUnsupportedTypes) {
    CreationFixture f;
    auto& lib = *f.lib;
    // The unstable 1.0.2 is listed first and the stable 1.0.1 second. The launcher is routed for
    // installer 1.0.1 alone, so taking the first entry would fail the install. The path below
    // holds game, loader and installer version in that order.
    f.loaders.route("GET", "/fabric/v2/versions/installer",
                    testkit::FakeResponse::json(R"([{"version":"1.0.2","stable":false},{"version":"1.0.1","stable":true,"url":"x"}])"));
    f.loaders.route("GET", "/fabric/v2/versions/loader/1.20.1/0.15.11/1.0.1/server/jar",
                    testkit::FakeResponse::text("fabric launcher"));
    const ServerId id = f.create("fabric", "0.15.11");
    EXPECT_EQ(f.installed(id), std::nullopt);
    EXPECT_EQ(slurp(f.data(id) / "fabric-server-launch.jar"), "fabric launcher");
    EXPECT_TRUE(fs::is_directory(f.data(id) / "mods"));
    auto config = lib.run(server::read_launch_config(f.data(id).parent_path()));
    EXPECT_EQ(config->jar_path, "fabric-server-launch.jar");
    auto details = lib.run(server::server_details(lib.manager(), id));
    EXPECT_EQ(details->server_type, server::ServerType::Fabric);

    // Loader types are matched by exact case. `Fabric` gets past the creation and is turned down
    // in the install, so the chain holds the outer step as well as the cause.
    const ServerId odd = f.create("Fabric", "1");
    auto failure = f.installed(odd);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Failed to install Fabric 1"), std::string::npos) << *failure;
    EXPECT_NE(failure->find("Unsupported modloader type: Fabric"), std::string::npos) << *failure;

    // A type without a version installs no loader at all.
    const ServerId plain = f.create("forge", std::nullopt);
    EXPECT_EQ(f.installed(plain), std::nullopt);
    // This file is written by the fake java when it runs an installer, so its absence means that
    // none was run.
    EXPECT_FALSE(fs::exists(f.data(plain) / "installer-args.txt"));
}

// An error page of the loader's metadata service is not read as a list: the
// failure says which service answered what.
TEST(ServerModloaders, AnInstallerListThatIsAnErrorPageSaysWhatTheServiceAnswered) {
    CreationFixture f;
    f.loaders.route("GET", "/fabric/v2/versions/installer",
                    testkit::FakeResponse::with_status(503, "<html><body>Service Unavailable</body></html>"));
    auto failure = f.installed(f.create("fabric", "0.15.11"));
    ASSERT_TRUE(failure);
    // The text names the step, the service, the status and the address, enough to tell an outage
    // from a wrong setting.
    EXPECT_NE(failure->find("Failed to determine Fabric installer version: The Fabric metadata service answered 503 "
                            "Service Unavailable for the installer versions at `" +
                            f.loaders.url("/fabric/v2/versions/installer") + "`"),
              std::string::npos)
        << *failure;
    // "expected" is a word of a parser's complaint; finding it would mean that the HTML page had
    // been read as JSON.
    EXPECT_EQ(failure->find("expected"), std::string::npos) << *failure;
}

TEST(ServerModloaders, ForgeInstallerRunsAsAChildAndItsArgumentFileStartsTheServer) {
    CreationFixture f;
    auto& lib = *f.lib;
    // The installer leaves its argument file in a folder named by game and loader version joined
    // with a dash, the same pair as in the download path.
    const std::string dir = "libraries/net/minecraftforge/forge/1.20.1-47.2.0";
    // `printf` writes one argument group a line. The double quotes around `a b` reach the file, so
    // the reader has to undo them itself.
    f.serve_installer("/forge/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar",
                      "echo 'Processing: a'\necho '  Processing: b'\necho '[12:00] [main/INFO] Processing: c'\n"
                      "echo ' Processing: not counted'\nmkdir -p " + dir + "\n"
                      "printf '%s\\n' '-Dfml=\"a b\"' '-p libs/a.jar:libs/b.jar' 'cpw.mods.Boot' '--launchTarget forgeserver' > " +
                          dir + "/unix_args.txt\n"
                      "touch forge-installer.jar.log\n");
    const ServerId id = f.create("forge", "47.2.0");
    EXPECT_EQ(f.installed(id), std::nullopt);
    EXPECT_EQ(slurp(f.data(id) / "installer-args.txt"), "-jar forge-installer.jar --installServer\n");
    // The installer and its log are cleared away after a good run, so the data folder holds just
    // what the server needs.
    EXPECT_FALSE(fs::exists(f.data(id) / "forge-installer.jar"));
    EXPECT_FALSE(fs::exists(f.data(id) / "forge-installer.jar.log"));
    auto config = lib.run(server::read_launch_config(f.data(id).parent_path()));
    ASSERT_TRUE(config.ok());
    // The first word that is neither an option nor an option's value is the main class. `-p` takes
    // the next word as its value, otherwise `libs/a.jar:libs/b.jar` would be taken for the class.
    // What stands before the class goes to the JVM, what follows it to the game.
    EXPECT_EQ(config->main_class, "cpw.mods.Boot");
    EXPECT_EQ(config->extra_jvm_args, (std::vector<std::string>{"-Dfml=a b", "-p", "libs/a.jar:libs/b.jar"}));
    EXPECT_EQ(config->extra_game_args, (std::vector<std::string>{"--launchTarget", "forgeserver"}));

    // The server starts with each option and its value as separate arguments.
    ASSERT_TRUE(lib.run(server::accept_eula(lib.manager(), id)).ok());
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    ASSERT_TRUE(lib.eventually([&] { return fs::exists(f.data(id) / "starts.txt"); }));
    // The file exists from the moment the shell opens it and is filled a little later, hence a
    // second wait for its content.
    ASSERT_TRUE(lib.eventually([&] { return !slurp(f.data(id) / "starts.txt").empty(); }));
    // Memory options come first and `nogui` last, around the stored arguments. The record joins
    // them with blanks, so it cannot show that `-Dfml=a b` is a single argument; the comparison of
    // the vectors above does that.
    EXPECT_EQ(slurp(f.data(id) / "starts.txt"),
              "-Xmx2048m -Xms1024m -Dfml=a b -p libs/a.jar:libs/b.jar cpw.mods.Boot --launchTarget forgeserver nogui\n");
    (void)lib.run(server::kill_server(lib.manager(), id));
}

TEST(ServerModloaders, InstallerRunnerReportsProgressAndFailures) {
    ServerLibrary lib;
    const fs::path cwd = lib.root / "servers" / "runner" / "server";
    fs::create_directories(cwd);
    vtask::VisualTask task(domain::Translation::server_task_install("runner"));
    auto progress = task.subtask(domain::Translation::of<domain::TranslationKey::ServerTaskInstallModloader>());
    // The script is stored under the installer's name and run through the fake java, so each call
    // replaces the one before. The progress handle is shared by these calls.
    auto run = [&](const std::string& script) {
        write_file(cwd / "forge-installer.jar", script);
        return lib.run(server::run_installer_with_progress({lib.java, cwd, "forge-installer.jar", &progress, {}}));
    };

    std::string many = "i=1\nwhile [ $i -le 51 ]; do echo \"Processing: $i\"; i=$((i+1)); done\n";
    ASSERT_TRUE(run(many).ok());
    // The finished subtask leaves the active list; its own state holds the count.
    EXPECT_TRUE(task.make_domain_task(1).active_subtasks.empty());
    std::optional<vtask::ItemProgress> items;
    // `update` serves as a way to read here: the callback copies the progress out and changes
    // nothing.
    progress.update([&](vtask::SubtaskData& d) {
        if (const auto* p = std::get_if<vtask::ItemProgress>(&d.progress)) items = *p;
    });
    ASSERT_TRUE(items.has_value());
    // 51 lines were counted, yet the current value is 61: finishing sets it to the total, so that
    // the bar ends full.
    EXPECT_EQ(items->current, 61u);  // the 51st processing line raised the total from 50 to 61
    EXPECT_EQ(items->total, 61u);

    std::string failing = "i=1\nwhile [ $i -le 100 ]; do echo \"line $i\"; i=$((i+1)); done\necho boom >&2\nexit 1\n";
    auto failed = run(failing);
    ASSERT_FALSE(failed.ok());
    std::string last;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 71; i <= 100; ++i) last += (i == 71 ? "" : "\n") + std::string("line ") + std::to_string(i);
#pragma GCC diagnostic pop
    // A hundred lines were printed and the last 30 are kept, 71 to 100. With both streams filled,
    // each gets a heading of its own.
    EXPECT_EQ(failed.error().display(), "Installer exited with code Some(1).\nstderr:\nboom\n\nstdout (last lines):\n" + last);
    // A stderr of blanks counts as empty, so stdout stands alone and without a heading.
    EXPECT_EQ(run("echo '  ' >&2\necho only\nexit 2\n").error().display(), "Installer exited with code Some(2).\nonly");
    // A process ended by a signal has no exit code, hence `None`. With both streams empty, nothing
    // follows the first line.
    EXPECT_EQ(run("kill -9 $$\n").error().display(), "Installer exited with code None.\n");

    // With no executable to start there is no exit code to report either, so this failure has its
    // own text. The progress pointer may be null.
    auto missing = lib.run(server::run_installer_with_progress({lib.root / "no-java", cwd, "forge-installer.jar", nullptr, {}}));
    EXPECT_EQ(missing.error().display(), "Failed to spawn installer");
}

TEST(ServerModloaders, QuiltAndNeoForgeInstallers) {
    CreationFixture f;
    auto& lib = *f.lib;
    f.serve_installer("/quilt/installer.jar", "touch quilt-server-launch.jar\n");
    // The installer is taken from the first entry's own `url`. The second entry points where
    // nothing answers, so choosing it would fail the install.
    f.loaders.route("GET", "/quilt/v3/versions/installer",
                    testkit::FakeResponse::json(R"([{"version":"0.9.1","url":")" + f.loaders.url("/quilt/installer.jar") +
                                                R"("},{"version":"0.9.2","url":"http://127.0.0.1:1/never"}])"));
    const ServerId quilt = f.create("quilt", "0.26.0");
    EXPECT_EQ(f.installed(quilt), std::nullopt);
    // The install folder is passed as an absolute path, so it does not depend on the directory the
    // installer runs in.
    EXPECT_EQ(slurp(f.data(quilt) / "installer-args.txt"),
              "-jar quilt-installer.jar install server 1.20.1 0.26.0 --install-dir=" + fs::absolute(f.data(quilt)).string() + "\n");
    EXPECT_FALSE(fs::exists(f.data(quilt) / "quilt-installer.jar"));
    EXPECT_EQ(lib.run(server::read_launch_config(f.data(quilt).parent_path()))->jar_path, "quilt-server-launch.jar");

    // NeoForge: addressed by the loader version alone; no argument file gives the empty configuration.
    f.serve_installer("/neo/releases/net/neoforged/neoforge/20.4.80/neoforge-20.4.80-installer.jar", "echo done\n");
    const ServerId neo = f.create("neoforge", "20.4.80");
    EXPECT_EQ(f.installed(neo), std::nullopt);
    EXPECT_EQ(*lib.run(server::read_launch_config(f.data(neo).parent_path())), server::LaunchConfig{});

    // An installer whose published checksum does not match is never run.
    f.loaders.route("GET", "/neo/releases/net/neoforged/neoforge/20.4.81/neoforge-20.4.81-installer.jar",
                    testkit::FakeResponse::text("touch ran\n"));
    f.loaders.route("GET", "/neo/releases/net/neoforged/neoforge/20.4.81/neoforge-20.4.81-installer.jar.sha1",
                    testkit::FakeResponse::text(sha1_hex("something else")));
    const ServerId tampered = f.create("neoforge", "20.4.81");
    auto failure = f.installed(tampered);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Failed to download NeoForge installer"), std::string::npos) << *failure;
    // The script would create `ran`, so the missing file shows that the check comes before the
    // run.
    EXPECT_FALSE(fs::exists(f.data(tampered) / "ran"));
}

TEST(ServerModloaders, KillDuringInstallCancelsIt) {
    CreationFixture f;
    auto& lib = *f.lib;
    // `$$` is the shell's process id. The sleep keeps the installer alive long enough for the kill
    // to find it at work.
    f.serve_installer("/forge/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar",
                      "echo $$ > installer.pid\nsleep 30\n");
    const ServerId id = f.create("forge", "47.2.0");
    ASSERT_TRUE(lib.eventually([&] { return fs::exists(f.data(id) / "installer.pid") && !slurp(f.data(id) / "installer.pid").empty(); }));
    const auto pid = static_cast<std::uint32_t>(std::stoul(slurp(f.data(id) / "installer.pid")));
    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
    // Read without waiting on purpose: a kill that returned before the install had settled would
    // fail here.
    auto state = std::get<Stopped>(*lib.state(id));  // settled by the time the kill returns
    ASSERT_TRUE(state.failed_task.has_value());
    // Cancelling has to end the child process as well, not just stop waiting for it.
    EXPECT_FALSE(process_alive(pid));
    auto failure = f.installed(id);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Installation cancelled"), std::string::npos) << *failure;
}

// The Java choice waits on a version manifest that never comes: a kill ends
// the install at once instead of waiting behind it.
std::atomic<int> java_choice_asks{0};

TEST(ServerModloaders, KillDuringTheJavaChoiceCancelsIt) {
    CreationFixture f;
    auto& lib = *f.lib;
    // Set before the creation, because the install asks for a Java soon after it starts.
    lib.app->java_manager(lib.app)->set_version_manifest(std::make_shared<const StalledManifest>(java_choice_asks));
    const ServerId id = f.create("forge", "47.2.0");
    // Once the manifest has been asked, the install is known to be stuck in the Java choice.
    // Killing earlier could hit another step and test something else.
    ASSERT_TRUE(lib.eventually([&] { return java_choice_asks.load() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    auto failure = f.installed(id);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Installation cancelled"), std::string::npos) << *failure;
}

}  // namespace
}  // namespace tarnel::server_test

#include "tarnel_app/managers/server/ServerRuntime.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/Deletion.hpp"
#include "tarnel_app/managers/server/PlayerLists.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"
#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::server_test {
namespace {

using ConsoleLines = std::vector<std::string>;
using server::Running;
using server::Stopped;

constexpr std::size_t kStopped = 0, kRunning = 3, kStopping = 4;

// The console of the server's current or last run, as its stream shows it now.
ConsoleLines console_of(ServerLibrary& lib, ServerId id) {
    auto rx = lib.run(server::subscribe_console(lib.manager(), id));
    if (!rx.ok()) return {};
    return rx->borrow().lines;
}

bool console_has(ServerLibrary& lib, ServerId id, const std::string& line) {
    return lib.eventually([&] {
        auto lines = console_of(lib, id);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
}

int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

Running running_state(ServerLibrary& lib, ServerId id) {
    auto s = lib.state(id);
    if (!s || !std::holds_alternative<Running>(*s)) return {};
    return std::get<Running>(*s);
}

TEST(ServerManagerState, LoadGivesEveryRowAStoppedEntry) {
    ServerLibrary lib;
    ASSERT_TRUE(lib.run(server::load_servers(lib.manager())).ok());
    EXPECT_TRUE(lib.run(lib.manager()->servers.read())->empty());
    const ServerId a = lib.add_server("a");
    const ServerId b = lib.add_server("b");
    lib.run([](server::ServerManager& m, ServerId id) -> rt::Task<void> {
        auto servers = co_await m.servers.write();
        servers->at(id).state = server::Stopped{12};
        servers->at(id).console_run = 4;
    }(lib.manager().manager, a));
    // A row without an entry gets a stopped one; an entry already there (a
    // server this run made or changed since) stays as it is.
    auto c = lib.run(lib.client().server().create("c", "c_1", 0, db::server_group::id.equals(1), "1.20.1").exec());
    ASSERT_TRUE(c.ok()) << c.error().display();
    ASSERT_TRUE(lib.run(server::load_servers(lib.manager())).ok());
    for (ServerId id : {b, ServerId{c->id}}) {
        EXPECT_EQ(lib.state(id), server::ServerState(Stopped{}));
        EXPECT_FALSE(lib.run(lib.manager()->servers.read())->at(id).console_run);
    }
    EXPECT_EQ(lib.state(a), server::ServerState(Stopped{12}));
    EXPECT_EQ(lib.run(lib.manager()->servers.read())->at(a).console_run, 4);
    EXPECT_EQ(lib.manager()->process_lock(a), lib.manager()->process_lock(a));
    EXPECT_NE(lib.manager()->process_lock(a), lib.manager()->process_lock(b));
    EXPECT_EQ(server::status_name(server::Deleting{}), "deleting");
}

// The folders of `servers` against the records at the start-up load: what a
// creation or a deletion left marked goes when no record names it and loses
// the marker when one does; an empty folder without a record goes; any other
// folder without a record stays (the user's files), as does a record without
// a folder.
TEST(ServerManagerState, LoadSettlesFoldersLeftWithoutTheirRecord) {
    ServerLibrary lib;
    const ServerId recorded = lib.add_server("recorded");
    const ServerId gone = lib.add_server("gone");
    fs::remove_all(lib.data_dir(gone).parent_path());
    const fs::path servers = lib.root / "servers";
    const auto marker = std::string(domain::kPendingRowMarkerName);
    write_file(servers / "left_1" / "server" / "server.jar", "half");
    write_file(servers / "left_1" / marker, "");
    write_file(servers / "recorded_1" / marker, "");
    fs::create_directories(servers / "empty_1");
    write_file(servers / "users_1" / "server" / "world" / "level.dat", "mine");

    ASSERT_TRUE(lib.run(server::load_servers(lib.manager())).ok());
    EXPECT_FALSE(fs::exists(servers / "left_1"));
    EXPECT_FALSE(fs::exists(servers / "empty_1"));
    EXPECT_FALSE(fs::exists(servers / "recorded_1" / marker));
    EXPECT_EQ(slurp(lib.data_dir(recorded) / "server.jar"), "jar");
    EXPECT_EQ(slurp(servers / "users_1" / "server" / "world" / "level.dat"), "mine");
    EXPECT_TRUE(lib.state(gone));
}

// A row whose folder name is no plain name (a database edited or restored by
// another program) gets no entry: nothing joins its name to a path, so no
// operation on it reaches the folder it would name, its deletion included.
TEST(ServerManagerState, LoadLeavesOutARowWhoseFolderNameIsNoPlainName) {
    ServerLibrary lib;
    const ServerId sound = lib.add_server("sound");
    testkit::TempDir outside("tarnel-sentinel");
    write_file(outside.path() / "server" / "server.properties", "motd=mine\n");
    write_file(lib.root / "victim" / "server" / "server.properties", "motd=mine\n");
    const std::pair<const char*, std::string> names[] = {
        {"one folder up", "../victim"},
        {"absolute", outside.path().string()},
        {"below another folder", "sound_1/server"},
        {"the servers folder", "."},
        {"the runtime folder", ".."},
        {"empty", ""},
        {"trailing slash", "sound_1/"},
        {"a NUL", std::string("../victim\0x", 11)},
        {"300 bytes", std::string(300, 'n')},
    };
    for (const auto& [what, name] : names) {
        SCOPED_TRACE(what);
        // Written past the client, which refuses such a name, as another program would.
        auto row = lib.run(lib.client().server().create(what, "placeholder", 0, db::server_group::id.equals(1), "1.20.1").exec());
        ASSERT_TRUE(row.ok()) << row.error().display();
        const ServerId id{row->id};
        auto naming = lib.client()._raw_execute("UPDATE \"Server\" SET shortpath = ? WHERE id = ?", {name, std::int64_t{row->id}});
        ASSERT_TRUE(lib.run(std::move(naming)).ok());
        ASSERT_TRUE(lib.run(server::load_servers(lib.manager())).ok());
        EXPECT_FALSE(lib.state(id)) << "an entry for a row that names no plain folder";
        EXPECT_TRUE(lib.state(sound));
        server::PropertyMap motd{{"motd", "hostile"}};
        EXPECT_FALSE(lib.run(server::update_server_properties(lib.manager(), id, motd)).ok());
        EXPECT_FALSE(lib.run(server::start_server(lib.manager(), id)).ok());
        // The client reads such a row as damaged (the start's repair removes it): a deletion may
        // refuse it, but reaches no folder.
        (void)lib.run(server::delete_server(lib.manager(), id));
        ASSERT_TRUE(lib.run(lib.client()._raw_execute("DELETE FROM \"Server\" WHERE id = ?", {std::int64_t{id.value}})).ok());
        const std::pair<fs::path, std::string> kept[] = {
            {outside.path() / "server" / "server.properties", "motd=mine\n"},
            {lib.root / "victim" / "server" / "server.properties", "motd=mine\n"},
            {lib.data_dir(sound) / "server.jar", "jar"},
            {lib.data_dir(sound) / "eula.txt", "eula=true\n"},
        };
        for (const auto& [file, text] : kept) EXPECT_EQ(slurp(file), text) << file;
        EXPECT_FALSE(fs::exists(lib.data_dir(sound) / "server.properties"));
        EXPECT_FALSE(fs::exists(lib.root / "servers" / "icon.png"));
    }
}

TEST(ServerStart, EulaMustBeAcceptedByItsText) {
    struct Case {
        const char* name;
        std::optional<std::string> eula;  // none: no file
        bool starts;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, false},
        {"accepted", "eula=true\n", true},
        {"only in a comment line", "#eula=true\neula=false\n", false},
        {"comment alone", "# eula=true\n", false},
        {"inside another value", "eula=false\nnote=eula=true\n", false},
        {"value in capitals", "#By changing the setting below to TRUE\neula=TRUE\n", true},
        {"blanks around the separator", "eula = true\n", true},
        {"capital key", "EULA=TRUE\n", false},
        {"refused", "eula=false\n", false},
        {"after a byte-order mark", "\xEF\xBB\xBF" "eula=true\n", true},
        {"in UTF-16", std::string("\xFF\xFE" "e\0u\0l\0a\0=\0t\0r\0u\0e\0", 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLibrary lib;
        const ServerId id = lib.add_server("eula", false);
        if (c.eula) write_file(lib.data_dir(id) / "eula.txt", *c.eula);
        auto started = lib.run(server::start_server(lib.manager(), id));
        ASSERT_EQ(started.ok(), c.starts);
        if (!c.starts) {
            const auto* eula = started.error().find<server::EulaNotAcceptedError>();
            ASSERT_NE(eula, nullptr);
            EXPECT_EQ(eula->error_code(), "EULA_NOT_ACCEPTED");
            EXPECT_EQ(*eula->error_data(), Json({{"server_id", id.value}}));
            EXPECT_EQ(started.error().display(), "Minecraft server EULA has not been accepted for server " + std::to_string(id.value));
            EXPECT_EQ(lib.state(id), server::ServerState(Stopped{}));
        } else {
            (void)lib.run(server::kill_server(lib.manager(), id));
        }
    }
}

TEST(ServerStart, RefusalsByState) {
    ServerLibrary lib;
    EXPECT_EQ(lib.run(server::start_server(lib.manager(), ServerId{99})).error().display(), "Server not found");
    const ServerId id = lib.add_server("states");
    const std::pair<server::ServerState, std::string> cases[] = {
        {server::Installing{7}, "Server is currently installing \u2014 wait for install to finish"},
        {server::Starting{}, "Server is already starting"},
        {server::Stopping{}, "Server is stopping \u2014 wait for it to fully stop before starting"},
        {server::Deleting{}, "Server is being deleted"},
    };
    for (const auto& [state, text] : cases) {
        lib.run([](server::ServerManager& m, ServerId id, server::ServerState s) -> rt::Task<void> {
            auto servers = co_await m.servers.write();
            servers->at(id).state = s;
        }(lib.manager().manager, id, state));
        EXPECT_EQ(lib.run(server::start_server(lib.manager(), id)).error().display(), text);
    }
}

// What another holder of the server's leases does to a start of a stopped
// server: an install (a reinstall before it marks the server) or another
// start refuses it, a file edit makes it wait, a content download lets it run.
TEST(ServerStart, TheLeasesHeldOnTheServerRuleItsStart) {
    using server::ServerWork;
    struct Case {
        ServerWork held;
        const char* refusal;  // none: it starts, after the held lease when `waits`
        bool waits;
    };
    const Case cases[] = {
        {ServerWork::Install, "Server is currently installing \u2014 wait for install to finish", false},
        {ServerWork::Start, "Server is already starting", false},
        {ServerWork::FileEdit, nullptr, true},
        {ServerWork::AddonDownload, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.held));
        ServerLibrary lib;
        const ServerId id = lib.add_server("held");
        auto held = lib.run(server::hold_server(lib.manager(), id, c.held));
        ASSERT_TRUE(held.ok()) << held.error().display();
        EXPECT_EQ(held->folder.to_path(), lib.data_dir(id).parent_path());
        auto start = std::async(std::launch::async, [&] { return lib.run(server::start_server(lib.manager(), id)); });
        if (c.waits) {
            EXPECT_EQ(start.wait_for(300ms), std::future_status::timeout) << "started beside the held lease";
            EXPECT_EQ(lib.state(id), server::ServerState(Stopped{}));
            held->lease.release();
        }
        ASSERT_EQ(start.wait_for(20s), std::future_status::ready);
        auto started = start.get();
        if (c.refusal) {
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.error().display(), c.refusal);
            EXPECT_EQ(lib.state(id), server::ServerState(Stopped{}));
            EXPECT_FALSE(fs::exists(lib.data_dir(id) / "starts.txt")) << "no process was started";
        } else {
            ASSERT_TRUE(started.ok()) << started.error().display();
            EXPECT_TRUE(lib.eventually_state(id, kRunning));
            ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
        }
    }
}

TEST(ServerLifecycle, StartConsoleRoundTripAndGracefulStop) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("life");
    lib.drain_events();
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    const Running first = running_state(lib, id);
    EXPECT_EQ(first.run, 1u);
    EXPECT_TRUE(process_alive(first.pid));
    // Starting, then running.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"server.getAllServers", "server.getServerDetails",
                                                            "server.getAllServers", "server.getServerDetails"}));

    // The command line of a server without a launch configuration.
    ASSERT_TRUE(lib.eventually([&] { return !slurp(lib.data_dir(id) / "starts.txt").empty(); }));
    EXPECT_EQ(slurp(lib.data_dir(id) / "starts.txt"),
              "-Xmx2048m -Xms1024m -jar " + (lib.data_dir(id) / "server.jar").string() + " nogui\n");
    auto row = lib.run(lib.client().server().find_unique(db::server::id.equals(id.value)).exec());
    EXPECT_TRUE((*row)->last_started.has_value());

    // Console: output, standard error with its prefix, and commands that reach the process line by line.
    ASSERT_TRUE(console_has(lib, id, "Starting fake server"));
    ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, "say hi")).ok());
    ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, "err oops")).ok());
    EXPECT_TRUE(console_has(lib, id, "got: say hi"));
    EXPECT_TRUE(console_has(lib, id, "[STDERR] oops"));
    for (const char* injected : {"say a\nstop", "say a\r", "\n"}) {
        auto refused = lib.run(server::send_console_command(lib.manager(), id, injected));
        ASSERT_FALSE(refused.ok()) << injected;
        EXPECT_EQ(refused.error().display(), "A console command cannot contain a line break");
    }
    EXPECT_EQ(lib.run(server::start_server(lib.manager(), id)).error().display(), "Server is already running");

    // The stop: Stopping at once, Stopped once the process ended.
    lib.drain_events();
    ASSERT_TRUE(lib.run(server::stop_server(lib.manager(), id)).ok());
    EXPECT_TRUE(lib.eventually_state(id, kStopped));
    EXPECT_TRUE(console_has(lib, id, "[Vexlar] Server process exited: exit status: 0"));
    EXPECT_TRUE(lib.eventually([&] { return !process_alive(first.pid); }));
    auto events = lib.drain_events();
    EXPECT_GE(std::count(events.begin(), events.end(), "server.getAllServers"), 2);

    // The last run's console stays readable; the next start replaces it.
    auto old_console = lib.run(server::subscribe_console(lib.manager(), id));
    ASSERT_TRUE(old_console.ok());
    EXPECT_EQ(lib.run(server::stop_server(lib.manager(), id)).error().display(), "Server is not running");
    EXPECT_EQ(lib.run(server::send_console_command(lib.manager(), id, "x")).error().display(), "Server is not running");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    EXPECT_EQ(running_state(lib, id).run, 2u);
    EXPECT_FALSE(lib.run(old_console->changed()).ok());  // closed
    (void)lib.run(server::kill_server(lib.manager(), id));
}

// The kill reaches what the server started too (its process group), and the
// process record goes with the process.
TEST(ServerLifecycle, KillEndsTheProcessAtOnce) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("kill");
    write_file(lib.data_dir(id) / "ignore-stop", "");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    const Running run = running_state(lib, id);
    const fs::path record = lib.data_dir(id).parent_path() / "process.json";
    EXPECT_TRUE(fs::exists(record));
    ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, "spawn-child")).ok());
    ASSERT_TRUE(lib.eventually([&] { return !slurp(lib.data_dir(id) / "child.pid").empty(); }));
    const auto child = static_cast<std::uint32_t>(std::stoul(slurp(lib.data_dir(id) / "child.pid")));
    EXPECT_TRUE(process_alive(child));
    lib.drain_events();
    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
    EXPECT_EQ(lib.state(id), server::ServerState(Stopped{}));
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"server.getAllServers", "server.getServerDetails"}));
    EXPECT_TRUE(lib.eventually([&] { return !process_alive(run.pid); }));
    EXPECT_TRUE(lib.eventually([&] { return !process_alive(child); }));
    EXPECT_TRUE(lib.eventually([&] { return !fs::exists(record); }));
    // No exit line for a process the service killed.
    auto lines = console_of(lib, id);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("[Vexlar]"); }), 0);
    // Killing a stopped server or an unknown id changes nothing and succeeds.
    EXPECT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
    EXPECT_TRUE(lib.run(server::kill_server(lib.manager(), ServerId{404})).ok());
}

TEST(ServerLifecycle, StopOfAServerThatIgnoresItKillsItAfterTheGracefulTime) {
    ServerLibrary lib(ServerLibrary::fast_restarts(), {300ms, 2000ms});
    const ServerId id = lib.add_server("stubborn");
    write_file(lib.data_dir(id) / "ignore-stop", "");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    const Running run = running_state(lib, id);
    ASSERT_TRUE(lib.run(server::stop_server(lib.manager(), id)).ok());
    EXPECT_EQ(lib.state(id)->index(), kStopping);
    EXPECT_TRUE(lib.eventually_state(id, kStopped));
    EXPECT_TRUE(lib.eventually([&] { return !process_alive(run.pid); }));
    EXPECT_TRUE(console_has(lib, id, "ignoring stop"));
}

// A stop, a kill and a new start in quick succession: the old run's stop
// sequence must leave the new process alone, and it can still be stopped.
TEST(ServerLifecycle, StopKillRestartKeepsTheNewRun) {
    ServerLibrary lib(ServerLibrary::fast_restarts(), {300ms, 300ms});
    const ServerId id = lib.add_server("race");
    write_file(lib.data_dir(id) / "ignore-stop", "");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    ASSERT_TRUE(lib.run(server::stop_server(lib.manager(), id)).ok());
    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
    fs::remove(lib.data_dir(id) / "ignore-stop");
    // The start waits for the killed process to end instead of refusing it as still running.
    auto restarted = lib.run(server::start_server(lib.manager(), id));
    ASSERT_TRUE(restarted.ok()) << restarted.error().display();
    const Running second = running_state(lib, id);
    EXPECT_EQ(second.run, 2u);

    std::this_thread::sleep_for(1s);  // the first stop sequence has run out of its waits
    EXPECT_EQ(running_state(lib, id), second);
    EXPECT_TRUE(process_alive(second.pid));
    ASSERT_TRUE(lib.run(server::stop_server(lib.manager(), id)).ok());
    EXPECT_TRUE(lib.eventually_state(id, kStopped));
    EXPECT_TRUE(lib.eventually([&] { return !process_alive(second.pid); }));
}

// A start right after a kill waits for the killed process to end: while the
// process recorded in the folder still runs the start holds, and once it has
// ended (the kill's end reported) the start goes on instead of refusing.
TEST(ServerLifecycle, StartAfterAKillWaitsForTheKilledProcessToEnd) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("killed");
    const fs::path server_root = lib.data_dir(id).parent_path();

    // The killed run's process, still running in the server's folder as the
    // leader of its own group as a server does, and its record in the folder.
    pid_t pid = 0;
    char sleep_name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_name, seconds, nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, lib.data_dir(id).c_str());
    ASSERT_EQ(posix_spawnp(&pid, "sleep", &actions, &attributes, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ASSERT_TRUE(domain::record_process_blocking(server_root, static_cast<std::uint32_t>(pid),
                                                std::chrono::system_clock::now(), "/bin/sleep")
                    .ok());
    ASSERT_TRUE(fs::exists(domain::process_record_path(server_root)));
    server::ExitLatch killed_end;
    lib.manager()->servers.try_write().value()->at(id).killed = killed_end;

    auto start = std::async(std::launch::async, [&] { return lib.run(server::start_server(lib.manager(), id)); });
    EXPECT_EQ(start.wait_for(300ms), std::future_status::timeout) << "the start did not wait for the killed process";

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    killed_end.set();
    auto started = start.get();
    ASSERT_TRUE(started.ok()) << started.error().display();
    EXPECT_TRUE(lib.eventually_state(id, kRunning));
    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
}

// A start whose Java choice never ends (its version manifest never comes)
// holds no lock a kill, a stop or a deletion needs: each answers at once and
// cancels the start, which fails and leaves the server stopped (or gone).
std::atomic<int> manifest_asks{0};

TEST(ServerStart, AStartWaitingForItsJavaIsCancelledByAKillAStopOrADeletion) {
    for (const std::string ending : {"kill", "stop", "delete"}) {
        SCOPED_TRACE(ending);
        ServerLibrary lib;
        lib.app->java_manager(lib.app)->set_version_manifest(std::make_shared<const StalledManifest>(manifest_asks));
        const ServerId id = lib.add_server("waiting");
        lib.run([](server::ServerManager& m, ServerId id) -> rt::Task<void> {
            auto servers = co_await m.servers.write();
            servers->at(id).state = Stopped{4};  // a failed install before: kept through the cancelled start
        }(lib.manager().manager, id));
        const int asked = manifest_asks.load();
        auto start = std::async(std::launch::async, [&] { return lib.run(server::start_server(lib.manager(), id)); });
        ASSERT_TRUE(lib.eventually([&] { return manifest_asks.load() > asked; }));
        EXPECT_EQ(lib.state(id), server::ServerState(server::Starting{}));
        EXPECT_EQ(lib.run(server::start_server(lib.manager(), id)).error().display(), "Server is already starting");

        const auto began = std::chrono::steady_clock::now();
        Result<void> ended = ending == "kill"   ? lib.run(server::kill_server(lib.manager(), id))
                             : ending == "stop" ? lib.run(server::stop_server(lib.manager(), id))
                                                : lib.run(server::delete_server(lib.manager(), id));
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
        ASSERT_TRUE(ended.ok()) << ended.error().display();
        ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
        auto started = start.get();
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().display(), "The server's start was cancelled");
        if (ending == "delete") {
            EXPECT_FALSE(lib.state(id));
        } else {
            EXPECT_EQ(lib.state(id), server::ServerState(Stopped{4}));
            EXPECT_FALSE(fs::exists(lib.data_dir(id) / "starts.txt")) << "no process was started";
        }
    }
}

TEST(ServerLifecycle, CrashWithoutAutoRestartIsSeenEvenWhenTheProcessEndsAtOnce) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("early");
    write_file(lib.data_dir(id) / "crash-on-start", "");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    EXPECT_TRUE(lib.eventually_state(id, kStopped));
    EXPECT_TRUE(console_has(lib, id, "[Vexlar] Server process exited: exit status: 1"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(line_count(slurp(lib.data_dir(id) / "starts.txt")), 1);
}

TEST(ServerLifecycle, AutoRestartBacksOffAndStopsAfterItsBound) {
    ServerLibrary lib;  // two restarts at most
    const ServerId id = lib.add_server("crashy");
    (void)lib.run(lib.client().server().update(db::server::id.equals(id.value), {db::server::auto_restart.set(true)}).exec());
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    ASSERT_TRUE(console_has(lib, id, "Starting fake server"));
    const Running first = running_state(lib, id);

    // A crash of a running server: restarted with a new process and a new run.
    ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, "crash")).ok());
    ASSERT_TRUE(lib.eventually([&] {
        auto r = running_state(lib, id);
        return r.run > first.run && r.pid != first.pid;
    }));

    // From now on it crashes at once: one more restart, then it stays stopped and the console says why.
    write_file(lib.data_dir(id) / "crash-on-start", "");
    ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, "crash")).ok());
    ASSERT_TRUE(console_has(lib, id, "[Vexlar] Server crashed 3 times in a row; automatic restart stopped"));
    EXPECT_EQ(lib.state(id), server::ServerState(Stopped{}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(line_count(slurp(lib.data_dir(id) / "starts.txt")), 3);  // the first start and two restarts

    // A start by hand clears the streak.
    fs::remove(lib.data_dir(id) / "crash-on-start");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    EXPECT_TRUE(lib.eventually_state(id, kRunning));
    (void)lib.run(server::kill_server(lib.manager(), id));
}

TEST(ServerStreams, ConsoleFramesAndMetrics) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("streams");
    EXPECT_EQ(lib.run(server::subscribe_console(lib.manager(), ServerId{404})).error().display(), "Server not found");
    EXPECT_EQ(lib.run(server::subscribe_console(lib.manager(), id)).error().display(), "Server not running");
    EXPECT_EQ(lib.run(server::get_server_metrics(lib.manager(), ServerId{404})).error().display(), "Server not found");
    EXPECT_FALSE(lib.run(server::get_server_metrics(lib.manager(), id))->has_value());

    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    auto console = lib.run(server::subscribe_console(lib.manager(), id));
    ASSERT_TRUE(console.ok());
    auto first = lib.run(server::next_console_frame(*console, true));
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first == "[]" || first->starts_with("[\"Starting fake server\""));
    ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, "say \"quoted\"")).ok());
    std::string frame;
    while (frame.find("got: say") == std::string::npos) {
        auto next = lib.run(server::next_console_frame(*console, false));
        ASSERT_TRUE(next);
        frame = *next;
    }
    EXPECT_EQ(frame, R"(["Starting fake server","got: say \"quoted\""])");

    auto metrics = lib.run(server::get_server_metrics(lib.manager(), id));
    ASSERT_TRUE(metrics.ok());
    ASSERT_TRUE(metrics->has_value());
    EXPECT_GE((*metrics)->uptime_seconds, 0);
    auto metrics_frame = lib.run(server::next_metrics_frame(lib.manager(), id, 10ms));
    ASSERT_TRUE(metrics_frame);
    EXPECT_TRUE(metrics_frame->starts_with("{\"cpuPercent\":")) << *metrics_frame;
    EXPECT_NE(metrics_frame->find(",\"memoryMb\":"), std::string::npos);

    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
    EXPECT_FALSE(lib.run(server::next_metrics_frame(lib.manager(), id, 10ms)));
    EXPECT_EQ(server::metrics_frame({1.5f, 1536, 3}), R"({"cpuPercent":1.5,"memoryMb":1536,"uptimeSeconds":3})");
    EXPECT_EQ(server::metrics_frame({std::numeric_limits<float>::quiet_NaN(), 0, 0}),
              R"({"cpuPercent":null,"memoryMb":0,"uptimeSeconds":0})");
}

// A byte that is not UTF-8 or a line longer than the console's limit ends
// nothing: the console keeps following the process. A long line is shown cut
// at a character boundary, with a note, and its rest is skipped.
TEST(ServerConsole, OutputThatIsNotUtf8OrOverlongKeepsTheConsoleGoing) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("bytes");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    const std::size_t limit = server::kConsoleLineLimit;
    const std::string at_limit = "lines 1 " + std::to_string(limit);
    const std::string past_limit = "lines 1 " + std::to_string(limit + 1);
    for (const std::string& command : {std::string("bad-byte"), std::string("long"), at_limit, past_limit,
                                       std::string("lines 1 300000"), std::string("after")})
        ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, command)).ok());
    ASSERT_TRUE(console_has(lib, id, "got: after"));
    const ConsoleLines lines = console_of(lib, id);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "bad \xEF\xBF\xBD byte"), lines.end());
    const std::string note = " [\u2026 line cut]";
    std::vector<std::string> long_lines;
    for (const auto& line : lines)
        if (line.starts_with("x")) long_lines.push_back(line);
    ASSERT_EQ(long_lines.size(), 4u);
    // The 1.2 MB line of two-byte characters: cut between characters.
    EXPECT_TRUE(long_lines[0].starts_with("x\xC3\xA9"));
    EXPECT_TRUE(text::valid_utf8(long_lines[0]));
    ASSERT_TRUE(long_lines[0].ends_with(note));
    const std::string shown = long_lines[0].substr(0, long_lines[0].size() - note.size());
    EXPECT_EQ(shown.size(), limit - 1) << "the last whole character before the limit";
    // At the limit a line is whole; one byte past it, and far past it, it is cut to the limit.
    EXPECT_EQ(long_lines[1], std::string(limit, 'x'));
    EXPECT_EQ(long_lines[2], std::string(limit, 'x') + note);
    EXPECT_EQ(long_lines[3], std::string(limit, 'x') + note);
    ASSERT_TRUE(lib.run(server::stop_server(lib.manager(), id)).ok());
    EXPECT_TRUE(lib.eventually_state(id, kStopped));
}

// Nobody takes the console's lines: the readers still read the whole output
// (the server goes on), the lines past the queue are left out and counted in
// the next line that gets in.
TEST(ServerConsole, AConsoleThatIsNotReadNeverHoldsUpTheServer) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("unread");
    const fs::path data = lib.data_dir(id);
    auto [lines_tx, lines_rx] = server::console_line_queue();
    server::LaunchParams params{lib.java, data.parent_path(), 64, 64, "", {}};
    auto handle = server::start_local_server(params, 1, std::move(lines_tx));
    ASSERT_TRUE(handle.ok()) << handle.error().display();
    // Past the queue, more than the pipe (64 KiB) and the reader's buffer (up
    // to 64 KiB) hold together: the server cannot end its flood while the
    // reader still waits for room, so lines are left out however the reads fall.
    const std::size_t queued = server::kConsoleQueueLines, printed = queued + 3000;
    for (const std::string& command : {"lines " + std::to_string(printed) + " 100", std::string("touch flooded")})
        ASSERT_TRUE(lib.run(server::send_command(*handle, command)).ok());
    ASSERT_TRUE(testkit::eventually([&] { return fs::exists(data / "flooded"); }, 60s, 20ms))
        << "the server waits on its output";

    std::vector<std::string> got;
    auto take_line = [&] {
        auto receiving = rt::with_timeout(lines_rx.recv(), 10s);
        auto received = lib.run(std::move(receiving));
        if (!received.ok() || !*received) return false;
        got.push_back(std::move(**received));
        return true;
    };
    // The pipe may still hold the flood's last lines: the queue is read to an
    // echo sent after it, once the queue has room (a line that finds it full
    // while nobody reads it is left out, the echo too).
    ASSERT_TRUE(take_line());
    ASSERT_TRUE(lib.run(server::send_command(*handle, "after")).ok());
    while (got.back() != "got: after") ASSERT_TRUE(take_line()) << got.size() << " lines so far";
    // The queue's first fill, then what got in once it had room; every printed line is there or counted.
    ASSERT_GT(got.size(), queued);
    EXPECT_EQ(got.front(), "Starting fake server");
    const std::string x_line(100, 'x'), note_start = "[Vexlar] ",
                      note_end = " lines of server output were left out of the console";
    std::size_t shown = 0, left_out = 0, notes = 0;
    for (std::size_t i = 1; i + 1 < got.size(); ++i) {
        if (got[i] == x_line) {
            ++shown;
            continue;
        }
        ASSERT_TRUE(got[i].starts_with(note_start) && got[i].ends_with(note_end)) << got[i];
        EXPECT_GE(i, queued) << "nothing is left out while the queue has room";
        left_out += std::stoul(got[i].substr(note_start.size()));
        ++notes;
    }
    EXPECT_GE(notes, 1u);
    EXPECT_EQ(shown + left_out, printed);
    ASSERT_TRUE(lib.run(server::kill_process(*handle)).ok());
    EXPECT_TRUE(lib.run(handle->exit.wait_for(10s)));
}

// A server that stopped reading its input: a command, and the console mirror
// of a player-list change, give up after the queue wait instead of hanging.
TEST(ServerConsole, AServerThatStopsReadingItsInputFailsCommandsInBoundedTime) {
    ServerLibrary lib(ServerLibrary::fast_restarts(), {300ms, 300ms, 300ms});
    const ServerId id = lib.add_server("deaf");
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    ASSERT_TRUE(lib.run(server::send_console_command(lib.manager(), id, "deaf")).ok());
    const std::string filler(4000, 'x');
    Result<void> last = ok();
    for (int i = 0; i < 400 && last.ok(); ++i) last = lib.run(server::send_console_command(lib.manager(), id, filler));
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().display(), "The server is not reading its console; the command was not sent");

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(lib.run(server::ban_ip(lib.manager(), id, "1.2.3.4", std::nullopt)).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(lib.run(server::get_player_list<server::BannedIpEntry>(lib.manager(), id))->size(), 1u);
    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), id)).ok());
}

// Past 10000 lines the newest 5000 stay; past 4 MiB of frame, the newest lines
// within 2 MiB, the weight counting JSON escapes (a control byte takes six).
TEST(ServerConsole, BufferKeepsTheNewestLinesWithinItsBounds) {
    using server::kConsoleKeptBytes;
    using server::kConsoleMaxBytes;
    struct Fill {
        char byte;
        std::size_t count;  // before the line's six-digit number; none: the bare number
        std::size_t weight() const { return count * (byte < 0x20 ? 6 : 1) + 6 + 3; }  // quotes, comma
    };
    const Fill bare{'x', 0}, kilo{'x', 1015}, escaped{'\x01', 1015};
    const std::size_t kilo_fit = kConsoleMaxBytes / kilo.weight(), escaped_fit = kConsoleMaxBytes / escaped.weight();
    const std::size_t kilo_kept = kConsoleKeptBytes / kilo.weight();
    const std::size_t escaped_kept = kConsoleKeptBytes / escaped.weight();
    struct Case {
        const char* name;
        Fill fill;
        std::size_t appended, size, first;  // `first`: the number of the oldest line kept
    } cases[] = {
        {"short, at the line bound", bare, 10000, 10000, 1},
        {"short, one past it", bare, 10001, 5000, 5002},
        {"short, past it again", bare, 15001, 10000, 5002},
        {"short, and once more", bare, 15002, 5000, 10003},
        {"1 KiB lines at the byte bound", kilo, kilo_fit, kilo_fit, 1},
        {"1 KiB lines one past it", kilo, kilo_fit + 1, kilo_kept, kilo_fit + 2 - kilo_kept},
        {"escaped lines at the byte bound", escaped, escaped_fit, escaped_fit, 1},
        {"escaped lines one past it", escaped, escaped_fit + 1, escaped_kept, escaped_fit + 2 - escaped_kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server::ConsoleBuffer buffer;
        std::size_t heaviest = 0;
        for (std::size_t i = 1; i <= c.appended; ++i) {
            std::string number = std::to_string(i);
            number.insert(0, 6 - number.size(), '0');
            server::append_line(buffer, std::string(c.fill.count, c.fill.byte) + number);
            heaviest = std::max(heaviest, buffer.frame_bytes);
        }
        ASSERT_EQ(buffer.lines.size(), c.size);
        EXPECT_EQ(std::stoul(buffer.lines.front().substr(c.fill.count)), c.first);
        EXPECT_EQ(std::stoul(buffer.lines.back().substr(c.fill.count)), c.appended);
        EXPECT_EQ(server::console_frame(buffer).size(), buffer.frame_bytes + 1) << "the weight is the frame's";
        EXPECT_LE(heaviest, kConsoleMaxBytes);
    }
    // A line heavier than the bound stays, alone, until the next one.
    server::ConsoleBuffer buffer;
    for (const char* line : {"a", "b"}) server::append_line(buffer, line);
    server::append_line(buffer, std::string(kConsoleMaxBytes, 'y'));
    ASSERT_EQ(buffer.lines.size(), 1u);
    EXPECT_EQ(buffer.lines[0].size(), kConsoleMaxBytes);
    server::append_line(buffer, "c");
    EXPECT_EQ(buffer.lines, (std::vector<std::string>{"c"}));
}

TEST(ServerDeletion, RunningServerIsStoppedAndAwaitedBeforeItsFolderGoes) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("doomed");
    const fs::path folder = lib.data_dir(id).parent_path();
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    const Running run = running_state(lib, id);
    lib.drain_events();
    ASSERT_TRUE(lib.run(server::delete_server(lib.manager(), id)).ok());
    EXPECT_FALSE(process_alive(run.pid));  // ended before the folder was removed
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(lib.state(id));
    EXPECT_FALSE(lib.run(lib.client().server().find_unique(db::server::id.equals(id.value)).exec())->has_value());
    // Deleting, then gone. The stop sequence may announce the stopped state
    // from another thread meanwhile, so the deleting pair is looked for in order
    // among the events rather than at a fixed place.
    auto events = lib.drain_events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"server.getAllServers", "server.getGroups"}));
    auto deleting = std::find(events.begin(), events.end() - 2, "server.getAllServers");
    EXPECT_NE(std::find(deleting, events.end() - 2, "server.getServerDetails"), events.end() - 2);
    // A second deletion finds no row.
    EXPECT_FALSE(lib.run(server::delete_server(lib.manager(), id)).ok());
}

// A server folder that is a link (moved to another disk by the user): the
// deletion removes the link and the row, and never what the link leads to.
TEST(ServerDeletion, AFolderThatIsALinkLosesTheLinkOnly) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("linked");
    const fs::path folder = lib.data_dir(id).parent_path();
    testkit::TempDir outside("tarnel-sentinel");
    const fs::path moved = outside.path() / "moved";
    fs::rename(folder, moved);
    fs::create_directory_symlink(moved, folder);
    ASSERT_TRUE(lib.run(server::delete_server(lib.manager(), id)).ok());
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder, ec))) << "the link stays";
    EXPECT_EQ(slurp(moved / "server" / "server.jar"), "jar");
    EXPECT_EQ(slurp(moved / "server" / "eula.txt"), "eula=true\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1) << "a marker was left in it";
    EXPECT_FALSE(lib.state(id));
    EXPECT_FALSE(lib.run(lib.client().server().find_unique(db::server::id.equals(id.value)).exec())->has_value());
}

// A record that cannot be removed (another program holds the database past the
// wait) leaves the server as it was: stopped, its folder unmarked.
TEST(ServerDeletion, ARecordThatCannotBeRemovedKeepsTheServer) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("kept");
    const fs::path folder = lib.data_dir(id).parent_path();
    auto refuse = lib.client()._raw_execute(
        "CREATE TRIGGER keep_servers BEFORE DELETE ON \"Server\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(lib.run(std::move(refuse)).ok());
    auto deleted = lib.run(server::delete_server(lib.manager(), id));
    ASSERT_FALSE(deleted.ok());
    EXPECT_NE(deleted.error().display_chain().find("refused"), std::string::npos) << deleted.error().display_chain();
    EXPECT_EQ(lib.state(id), server::ServerState(Stopped{}));
    EXPECT_EQ(slurp(folder / "server" / "server.jar"), "jar");
    EXPECT_FALSE(fs::exists(folder / std::string(domain::kPendingRowMarkerName)));

    ASSERT_TRUE(lib.run(lib.client()._raw_execute("DROP TRIGGER keep_servers")).ok());
    ASSERT_TRUE(lib.run(server::delete_server(lib.manager(), id)).ok());
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tarnel::server_test

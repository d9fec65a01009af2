// The service's stop and restart around running dedicated servers, through the
// real binary: a stop signal, or the end of the program that started the
// service, stops the servers first; a server left running by a service that
// was killed is known to the next one; a process record names only what the
// service started.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/tests/e2e/ServerService.hpp"
#include "tarnel_app/tests/support/StandInUi.hpp"
#include "testkit/Eventually.hpp"

extern char** environ;

namespace tarnel::testing {
namespace {

using server_test::process_alive;

std::uint32_t running_pid(const ServerService& s, int id) {
    const json state = s.details(id)["state"];
    if (state["status"] != "running") return 0;
    return state["process_id"].get<std::uint32_t>();
}

TEST(ServerShutdownE2E, AStopSignalStopsTheServersBeforeTheServiceExits) {
    for (const int signal : {SIGTERM, SIGINT}) {
        ServerService s;
        const int id = s.runnable("alpha");
        const fs::path root = s.server_dir("alpha");
        EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
        const std::uint32_t pid = running_pid(s, id);
        ASSERT_NE(pid, 0u);
        EXPECT_TRUE(fs::exists(root / "process.json"));
        auto console = s.svc->websocket("/server/log?id=" + std::to_string(id));
        ASSERT_TRUE(console.read(10s));

        ASSERT_EQ(::kill(s.svc->pid(), signal), 0);
        EXPECT_EQ(s.svc->wait_exit(60s), std::optional<int>(0)) << signal << "\n" << s.svc->stderr_text();
        EXPECT_EQ(slurp_file(root / "server" / "stops.txt"), "stop\n") << "the server was sent \"stop\"";
        EXPECT_FALSE(process_alive(pid));
        EXPECT_FALSE(fs::exists(root / "process.json"));
        EXPECT_TRUE(s.log_has("Shutdown complete"));
        for (int i = 0; i < 20 && console.read(1s);) ++i;  // the stream ends with the service

        s.start_service();
        EXPECT_EQ(s.details(id)["state"], json({{"status", "stopped"}}));
        EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
        EXPECT_NE(running_pid(s, id), 0u);
        EXPECT_EQ(s.data(s.mutation("server.killServer", id)), nullptr);
    }
}

// A server whose service was killed outright keeps running: the next service
// shows it running and refuses a second copy; its stop and its kill reach it.
TEST(ServerShutdownE2E, AServerLeftByAKilledServiceIsKnownAndNeverStartedTwice) {
    ServerService s;
    const int id = s.runnable("orphan");
    const int other = s.runnable("other");
    const fs::path data = s.server_dir("orphan") / "server";
    put_file(data / "keep-running", "");  // the fake outlives its closed input, as a game server does

    for (const char* ending : {"stopServer", "killServer"}) {
        EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
        const std::uint32_t orphan = running_pid(s, id);
        ASSERT_NE(orphan, 0u);
        ASSERT_EQ(::kill(s.svc->pid(), SIGKILL), 0);
        ASSERT_TRUE(s.svc->wait_exit(30s));
        std::this_thread::sleep_for(200ms);  // the server has seen its input end
        ASSERT_TRUE(process_alive(orphan));

        s.start_service();
        ASSERT_TRUE(s.eventually([&] { return running_pid(s, id) == orphan; })) << s.details(id).dump();
        EXPECT_EQ(s.details(other)["state"], json({{"status", "stopped"}}));
        EXPECT_EQ(s.error_text(s.mutation("server.startServer", id), "server.startServer"), "Server is already running");
        EXPECT_EQ(s.error_text(s.mutation("server.sendConsoleCommand", {{"id", id}, {"command", "say hi"}}),
                               "server.sendConsoleCommand"),
                  "The server was started before the service restarted; its console takes no commands");
        EXPECT_EQ(s.error_text(s.mutation("server.reinstallServer", id), "server.reinstallServer"),
                  "Cannot reinstall while the server is running, installing, or being deleted");
        const std::string starts = slurp_file(data / "starts.txt");
        EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 1) << "one copy only";

        EXPECT_EQ(s.data(s.mutation(std::string("server.") + ending, id)), nullptr) << ending;
        EXPECT_TRUE(s.eventually([&] { return !process_alive(orphan); })) << ending;
        EXPECT_TRUE(s.eventually([&] { return s.status(id) == "stopped"; })) << ending;
        EXPECT_TRUE(s.eventually([&] { return !fs::exists(s.server_dir("orphan") / "process.json"); })) << ending;
        fs::remove(data / "starts.txt");
    }
}

// The service ends with the program that started it: a UI killed outright
// (no signal reaches the service) leaves no service behind. Its servers get
// "stop" as on SIGTERM, it exits 0 well within the servers' stop time, and
// the folder is free for the next start.
TEST(ServerShutdownE2E, TheServiceStopsWhenTheProgramThatStartedItIsKilled) {
    ServerService s;
    const int id = s.runnable("alpha");
    const fs::path root = s.server_dir("alpha");
    const AdoptOrphans adopting;
    s.start_service(stand_in_ui(std::nullopt));
    const auto started = started_by(*s.svc);
    ASSERT_TRUE(started);
    const pid_t service = *started;
    EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
    ASSERT_NE(running_pid(s, id), 0u);

    ASSERT_EQ(::kill(s.svc->pid(), SIGKILL), 0);
    const auto killed_at = std::chrono::steady_clock::now();
    const auto status = wait_exit_of(service, 60s);
    if (!status) {  // left running: ended here, so that it outlives neither the test nor its folder
        ::kill(service, SIGKILL);
        (void)wait_exit_of(service, 10s);
    }
    EXPECT_EQ(status, std::optional<int>(0));
    // Far below the 30 s a server is given to stop; the watch itself reacts at once.
    EXPECT_LT(std::chrono::steady_clock::now() - killed_at, 15s);
    EXPECT_EQ(slurp_file(root / "server" / "stops.txt"), "stop\n") << "the server was sent \"stop\"";
    EXPECT_FALSE(fs::exists(root / "process.json"));
    // Either sign of the UI's end: its process, or the end of its reading.
    EXPECT_TRUE(s.eventually([&] {
        const std::string logs = read_logs(s.dir.path());
        return logs.find("The process that started the service has ended, shutting down") != std::string::npos ||
               logs.find("Nobody reads the service's output any more, shutting down") != std::string::npos;
    }));

    s.start_service();
    EXPECT_EQ(s.details(id)["state"], json({{"status", "stopped"}}));
}

// A UI killed while its service is busy with what takes time to stop (a
// preparation waiting on a silent host, a server that takes 6 s to stop),
// then started again every half second, as a launcher in a crash loop is: a
// READY service within 15 s of the kill, one at a time, and the stop did what
// it is for (the server was sent "stop" and awaited; the preparation's files
// left `temp`).
TEST(ServerShutdownE2E, AUiKilledWhileItsServiceIsBusyGetsAServiceAgainWithin15s) {
    struct Case {
        const char* name;
        std::function<void(ServerService&)> busy;
        std::function<void(ServerService&)> done;
    } cases[] = {
        {"a preparation waits on a silent host",
         [](ServerService& s) {
             s.meta.route_prefix("GET", "/", FakeResponse::text("")).fault(testkit::FakeFault::Hang);
             const json created = s.data(s.mutation(
                 "instance.createInstance",
                 json::parse(R"({"name":"Waiting","use_loaded_icon":false,"notes":"","icon_url":null,
                                 "version":{"Version":{"Standard":{"release":"1.20.1","modloaders":[]}}}})")));
             (void)s.mutation("instance.prepareInstance", created);
             ASSERT_TRUE(s.meta.wait_for_requests(1, 30s)) << "the preparation asked the silent host";
         },
         [](ServerService& s) { EXPECT_TRUE(fs::is_empty(s.dir.path() / "temp")); }},
        {"a server takes 6 s to stop",
         [](ServerService& s) {
             const int id = s.runnable("slow");
             put_file(s.server_dir("slow") / "server" / "slow-stop", "6");
             EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
             ASSERT_NE(running_pid(s, id), 0u);
         },
         [](ServerService& s) {
             EXPECT_EQ(slurp_file(s.server_dir("slow") / "server" / "stops.txt"), "stop\n");
             EXPECT_FALSE(fs::exists(s.server_dir("slow") / "process.json"));
         }},
    };
    const std::string ready = "_STATUS_:READY|";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerService s;
        const AdoptOrphans adopting;
        s.start_service(stand_in_ui(std::nullopt));
        const auto service = started_by(*s.svc);
        ASSERT_TRUE(service);
        c.busy(s);
        if (::testing::Test::HasFatalFailure()) return;

        ASSERT_EQ(::kill(s.svc->pid(), SIGKILL), 0);
        const auto killed_at = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<ServiceProcess>> starts;
        const auto served = [&] {
            return std::count_if(starts.begin(), starts.end(), [&](const auto& p) { return p->count_lines(ready) > 0; });
        };
        while (served() == 0 && std::chrono::steady_clock::now() - killed_at < 20s) {
            starts.push_back(std::make_unique<ServiceProcess>(
                s.dir.path(), ServiceProcess::Options{.args = {"--runtime_path", s.dir.path().string(), "--base_api",
                                                               s.product.base_url()},
                                                      .env = s.env,
                                                      .wait_ready = false}));
            testkit::eventually([&] { return served() > 0; }, 500ms, 20ms);
        }
        const auto took = std::chrono::steady_clock::now() - killed_at;
        EXPECT_EQ(served(), 1) << "one READY service";
        EXPECT_LT(took, 15s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        const auto ended = wait_exit_of(*service, 60s);
        if (!ended) ::kill(*service, SIGKILL);
        EXPECT_EQ(ended, std::optional<int>(0)) << "the service of the killed UI stopped";
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(served(), 1) << "still one: the later starts wait";
        c.done(s);
    }
}

// A sleeping process the test starts, working in `cwd`: the leader of a
// process group of its own, as a server is, or a member of the test's group.
enum class Grouping { Own, Tests };
struct Sleeper {
    Sleeper(const fs::path& cwd, Grouping grouping) {
        char name[] = "sleep";
        char seconds[] = "120";
        char* argv[] = {name, seconds, nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (grouping == Grouping::Own) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawnp(&pid, "sleep", &actions, &attributes, argv, environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    Sleeper(const Sleeper&) = delete;
    ~Sleeper() {
        if (pid == 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Not signalled so far: it still runs (one that has ended is reaped here).
    bool untouched() {
        if (pid == 0) return false;
        if (::waitpid(pid, nullptr, WNOHANG) == 0) return true;
        pid = 0;
        return false;
    }
    pid_t pid = 0;
};

// The record the service writes for `pid`, as its text.
json service_record(pid_t pid) {
    const TempDir scratch;
    EXPECT_TRUE(domain::record_process_blocking(scratch.path(), static_cast<std::uint32_t>(pid),
                                                std::chrono::system_clock::now(), "/bin/sleep")
                    .ok());
    return json::parse(slurp_file(domain::process_record_path(scratch.path())));
}

// A process record is believed only when it proves, now, a process the
// service started in the server's folder; one that does not, damaged or
// naming another process, is stale: the server is shown stopped, the record
// is removed, and neither a kill nor the service's stop signals anything. A
// group leader the test started outside the folder, with its real start
// time, is the first case. The service's own record of a process in the
// folder is believed, and its group is stopped with the service.
TEST(ServerShutdownE2E, AStaleProcessRecordIsRemovedAndNothingIsSignalled) {
    ServerService s;
    const TempDir outside, elsewhere;
    using Write = std::function<void(const fs::path& record, pid_t pid)>;
    auto text = [](std::function<std::string(pid_t)> make) -> Write {
        return [make](const fs::path& record, pid_t pid) { put_file(record, make(pid)); };
    };
    auto edited = [](std::function<void(json&)> edit) -> Write {
        return [edit](const fs::path& record, pid_t pid) {
            json r = service_record(pid);
            edit(r);
            put_file(record, r.dump());
        };
    };
    const Write as_written = edited([](json&) {});
    struct Case {
        const char* name;
        bool in_folder;
        Grouping grouping;
        Write write;
    };
    const std::vector<Case> cases = {
        {"a group leader outside the folder", false, Grouping::Own, as_written},
        {"the earlier form, outside the folder", false, Grouping::Own,
         edited([](json& r) {
             r.erase("bootId");
             r.erase("programs");
         })},
        {"a process in another's group", true, Grouping::Tests, as_written},
        {"another boot", true, Grouping::Own, edited([](json& r) { r["bootId"] = "5a4b1c0e-0000-4000-8000-000000000000"; })},
        {"another program", true, Grouping::Own,
         edited([](json& r) { r["programs"] = json::array({{{"device", 1}, {"inode", 2}}}); })},
        {"a boot without programs", true, Grouping::Own, edited([](json& r) { r.erase("programs"); })},
        {"wrong types", true, Grouping::Own, edited([](json& r) { r["pid"] = std::to_string(r["pid"].get<int>()); })},
        {"truncated", true, Grouping::Own,
         text([](pid_t pid) {
             const std::string whole = service_record(pid).dump();
             return whole.substr(0, whole.size() / 2);
         })},
        {"empty", true, Grouping::Own, text([](pid_t) { return std::string(); })},
        {"binary", true, Grouping::Own,
         text([](pid_t) {
             constexpr char bytes[] = "\0\xff\xfe{\"pid\":\x80}";
             return std::string(bytes, sizeof bytes - 1);
         })},
        {"huge", true, Grouping::Own,
         text([](pid_t pid) { return service_record(pid).dump() + std::string(64 << 10, ' '); })},
        {"a link to a sound record", true, Grouping::Own,
         [&](const fs::path& record, pid_t pid) {
             const fs::path target = elsewhere.path() / std::to_string(pid);
             put_file(target, service_record(pid).dump());
             fs::create_symlink(target, record);
         }},
        {"a directory in its place", true, Grouping::Own,
         [](const fs::path& record, pid_t) { put_file(record / "inside", "{}"); }},
    };
    std::vector<int> ids;
    std::vector<std::unique_ptr<Sleeper>> sleepers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "stale" + std::to_string(i);
        ids.push_back(s.runnable(name));
        const fs::path root = s.server_dir(name);
        sleepers.push_back(std::make_unique<Sleeper>(cases[i].in_folder ? root / "server" : outside.path(), cases[i].grouping));
        ASSERT_NE(sleepers.back()->pid, 0);
        cases[i].write(domain::process_record_path(root), sleepers.back()->pid);
    }
    const int own = s.runnable("own");
    Sleeper own_process(s.server_dir("own") / "server", Grouping::Own);
    put_file(domain::process_record_path(s.server_dir("own")), service_record(own_process.pid).dump());

    s.start_service();
    ASSERT_TRUE(s.eventually([&] { return running_pid(s, own) == static_cast<std::uint32_t>(own_process.pid); }))
        << "the service's own record is believed";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fs::path record = domain::process_record_path(s.server_dir("stale" + std::to_string(i)));
        EXPECT_EQ(s.details(ids[i])["state"], json({{"status", "stopped"}}));
        std::error_code ec;
        EXPECT_FALSE(fs::exists(fs::symlink_status(record, ec))) << "the stale record is removed";
        EXPECT_EQ(s.data(s.mutation("server.killServer", ids[i])), nullptr);
    }
    EXPECT_FALSE(fs::is_empty(elsewhere.path())) << "a link's target is left alone";
    EXPECT_TRUE(s.log_has("Ignoring the process record"));

    ASSERT_EQ(::kill(s.svc->pid(), SIGTERM), 0);
    EXPECT_EQ(s.svc->wait_exit(60s), std::optional<int>(0));
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(sleepers[i]->untouched()) << cases[i].name;
    EXPECT_FALSE(own_process.untouched()) << "the service's stop reached the process it proved";
}

}  // namespace
}  // namespace tarnel::testing

// Installing and launching through the real binary: a vanilla instance
// against the fake version-metadata service and file host, with a fake `java`
// that answers the Java probe and otherwise plays the game.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <signal.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "tarnel_app/tests/e2e/GameInstance.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_net/download/LandingJournal.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LaunchE2E, VanillaInstallsThenTheGameRunsAndCloses) {
    VanillaHost host;  // sets the base addresses the service inherits
    TempDir dir;
    const fs::path argv_file = dir.path() / "argv.txt";
    const fs::path nice_file = dir.path() / "nice.txt";  // the game's niceness (field 19 of its stat line)
    write_game_instance(dir.path(), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argv_file.string() +
                                        "'\n"
                                        "cut -d' ' -f19 /proc/$$/stat > '" + nice_file.string() + "'\n"
                                        "echo 'the game speaks'\n");

    testkit::FakeHttpServer product;  // receives the usage events
    product.route("POST", "/v1/metrics/event", testkit::FakeResponse::with_status(204));
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"}}});
    call(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
    auto launch_and_wait = [&](std::size_t closed_before) {
        call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}, {"accessToken", "e2e-token"}});
        testkit::eventually([&] { return svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED") != closed_before; }, 60s, 50ms);
        ASSERT_EQ(svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED"), closed_before + 1) << svc.stderr_text();
    };

    launch_and_wait(0);
    EXPECT_EQ(svc.count_lines("_INSTANCE_STATE_:GAME_LAUNCHED"), 1u);
    const std::string argv = slurp_file(argv_file);
    EXPECT_NE(argv.find("net.minecraft.client.main.Main\n"), std::string::npos) << argv;
    EXPECT_NE(argv.find("--accessToken\ne2e-token\n"), std::string::npos) << argv;
    EXPECT_EQ(slurp_file(dir.path() / "libraries/net/minecraft/client/1.20.1/1.20.1.jar"), "client classes");
    EXPECT_EQ(host.file_requests().size(), 7u);
    // The install ran on threads of lowered priority; the game runs at the service's own.
    EXPECT_EQ(slurp_file(nice_file), std::to_string(::getpriority(PRIO_PROCESS, 0)) + "\n");
    // The launch state returns to inactive once the game has closed.
    testkit::eventually([&] { return query(svc, "test.launchState", 1).find("Inactive") != std::string::npos; }, 5s, 50ms);
    EXPECT_NE(query(svc, "test.launchState", 1).find("Inactive"), std::string::npos);
    // The play time went back to instance.json.
    const auto config = nlohmann::json::parse(slurp_file(dir.path() / "instances/vanilla/instance.json"));
    EXPECT_FALSE(config["last_played"].is_null()) << config.dump();

    // A second launch finds everything in place.
    host.files.clear_requests();
    fs::remove(argv_file);
    launch_and_wait(1);
    EXPECT_TRUE(fs::exists(argv_file));
    EXPECT_EQ(host.file_requests(), std::vector<std::string>{});

    // One usage event per run that started the game (no `.setup` folder: neither run was a first install).
    testkit::eventually([&] { return product.requests_to("/v1/metrics/event").size() >= 2; }, 10s, 50ms);
    auto events = product.requests_to("/v1/metrics/event");
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        const auto body = nlohmann::json::parse(e.body);
        EXPECT_EQ(body["event_name"], "instance_launched") << e.body;
        EXPECT_EQ(body["data"]["version"], "1.20.1") << e.body;
        EXPECT_FALSE(body["data"].contains("modloader_name")) << e.body;
        for (const char* key : {"xmx_memory", "xms_memory", "time_to_start_secs", "timestamp_start", "timestamp_end",
                                "timezone_offset"})
            EXPECT_TRUE(body["data"].contains(key)) << key << " " << e.body;
    }
}

// A first install as the UI follows it: every snapshot of the launch task has
// a finite fraction and no more bytes than its total, and once the files are
// in place (the pre-launch hook waits for the test) the task stands at 100 %
// with the game's bytes counted once.
TEST(LaunchE2E, AFirstInstallEndsWithEveryByteCountedOnce) {
    VanillaHost host;
    TempDir dir;
    const fs::path hooked = dir.path() / "hooked", release = dir.path() / "release";
    write_game_instance(dir.path(), "echo 'the game speaks'\n");
    {
        // The hook runs once every file is in place, and waits for the test.
        const auto file = dir.path() / "instances/vanilla/instance.json";
        auto config = nlohmann::json::parse(slurp_file(file));
        config["pre_launch_hook"] = "sh -c 'touch " + hooked.string() + "; while [ ! -e " + release.string() +
                                    " ]; do sleep 0.05; done'";
        put_file(file, config.dump());
    }
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"}}});
    call(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
    call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}, {"accessToken", "e2e-token"}});
    std::vector<nlohmann::json> seen;
    auto snapshot = [&] {
        auto launch = nlohmann::json::array();
        const auto answer = nlohmann::json::parse(query(svc, "vtask.getTasks", nullptr));
        for (const auto& t : answer["result"]["data"])
            if (t["name"]["translation"] == "InstanceTaskLaunch") launch.push_back(t);
        for (auto& t : launch) seen.push_back(t);
        return launch;
    };
    ASSERT_TRUE(testkit::eventually([&] {
        snapshot();
        return fs::exists(hooked);
    }, 60s, 10ms)) << svc.stderr_text();
    const auto tasks = snapshot();
    put_file(release, "");
    ASSERT_EQ(tasks.size(), 1u) << tasks.dump();
    for (const auto& t : seen) {
        if (t["progress"]["type"] == "Known") {
            EXPECT_TRUE(t["progress"]["value"].is_number()) << t.dump();
        }
        EXPECT_LE(t["downloaded"].get<std::uint32_t>(), t["download_total"].get<std::uint32_t>()) << t.dump();
    }
    const auto& last = tasks[0];
    // The bytes of the files fetched (the asset index is read, not one of them).
    std::uint64_t game_bytes = 0;
    for (const auto& path : host.file_requests()) {
        const auto rel = path.starts_with("/files/") ? path.substr(7) : path.substr(1);
        game_bytes += fs::file_size(host.host / rel);
    }
    EXPECT_EQ(last["progress"]["value"], 1.0) << last.dump();
    EXPECT_EQ(last["downloaded"], last["download_total"]) << last.dump();
    EXPECT_EQ(last["download_total"], game_bytes) << last.dump();
    EXPECT_EQ(last["active_subtasks"], nlohmann::json::array()) << last.dump();
    testkit::eventually([&] { return svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED") == 1; }, 60s, 50ms);
}

// A preparation that fails is told once, as the task's failure; the launch
// metric it does not send is no error of its own.
TEST(LaunchE2E, AFailedPreparationIsLoggedAsTheTasksFailureOnly) {
    VanillaHost host;
    host.meta.route("GET", "/meta/minecraft/v2/versions/1.20.1.json", testkit::FakeResponse::with_status(404));
    TempDir dir;
    write_game_instance(dir.path(), "echo 'never runs'\n");
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"}, {"TARNEL_LOG", "debug"}}});
    call(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
    call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
    ASSERT_TRUE(testkit::eventually([&] { return read_logs(dir.path()).find("No launch metric") != std::string::npos; },
                                    30s, 50ms))
        << read_logs(dir.path());
    const std::string logs = std::regex_replace(read_logs(dir.path()), std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_NE(logs.find("task failed"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("time_at_start"), std::string::npos) << logs;
    std::size_t errors = 0;
    for (std::size_t at = logs.find(" ERROR "); at != std::string::npos; at = logs.find(" ERROR ", at + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << logs;
}

// A Java that refuses the heap it was given, writing why on standard output
// as a real one does, leaves the instance inactive naming a failed task that
// quotes those lines, instead of a silent return to inactive.
TEST(LaunchE2E, AJavaThatEndsBeforeTheGameStartsLeavesAFailedTaskQuotingIt) {
    VanillaHost host;
    TempDir dir;
    write_game_instance(dir.path(), "echo 'Error occurred during initialization of VM'\n"
                                    "echo 'Initial heap size set to a larger value than the maximum heap size'\n"
                                    "exit 1\n");
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"}}});
    call(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
    call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
    nlohmann::json state;
    ASSERT_TRUE(testkit::eventually(
        [&] {
            state = nlohmann::json::parse(query(svc, "instance.getInstanceDetails", 1))["result"]["data"]["state"];
            return state["state"] == "inactive" && !state["value"]["failed_task"].is_null();
        },
        60s, 50ms))
        << state.dump() << svc.stderr_text();
    const auto task = nlohmann::json::parse(query(svc, "vtask.getTask", state["value"]["failed_task"]))["result"]["data"];
    EXPECT_EQ(task["name"], nlohmann::json::parse(R"({"translation":"InstanceTaskLaunch","args":{"name":"vanilla"}})"));
    ASSERT_EQ(task["progress"]["type"], "Failed") << task.dump();
    const auto& causes = task["progress"]["value"]["cause"];
    ASSERT_EQ(causes.size(), 2u) << task.dump();
    EXPECT_EQ(causes[0]["display"], "The game ended before it started (exit status: 1)");
    EXPECT_EQ(causes[1]["display"],
              "Error occurred during initialization of VM\nInitial heap size set to a larger value than the maximum heap size");
}

// A runtime installed through the Java procedures runs the game, and stays
// on disk while the game runs with it.
TEST(LaunchE2E, AManagedJavaInstalledThroughTheApiRunsTheGame) {
    VanillaHost host;
    TempDir dir;
    const fs::path argv_file = dir.path() / "argv.txt";
    const fs::path release = dir.path() / "release";
    const std::string game = "#!/bin/sh\n"
                             "if [ \"$3\" = JavaCheck ]; then printf 'os.arch=amd64\\njava.version=17.0.9\\n"
                             "java.vendor=Azul Systems, Inc.\\n'; exit 0; fi\n"
                             "printf '%s\\n' \"$0\" \"$@\" > '" + argv_file.string() + ".part' && mv '" +
                             argv_file.string() + ".part' '" + argv_file.string() + "'\n"
                             "i=0; while [ ! -e '" + release.string() + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n";
    java::test::FakeAzul azul;
    const fs::path archive = dir.path() / "zulu17.zip";
    java::test::write_zip(archive, {{"zulu17/", "", 0755}, {"zulu17/bin/", "", 0755}, {"zulu17/bin/java", game, 0755}});
    azul.packages.push_back({"u17", "zulu17-linux_x64.zip", {17, 0, 9}, archive, java::test::sha256_of(archive)});
    azul.serve();
    write_instance(dir.path(), "vanilla",
                   domain::JavaOverride{serde::kind<domain::JavaOverrideKind::Profile>, std::optional<std::string>("zulu")});

    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"},
                                            {"TARNEL_AZUL_API_BASE", azul.server.base_url()}}});
    const std::string installed = call(svc, "java.setupManagedJava",
                                       {{"os", "linux"}, {"arch", "x64"}, {"vendor", "azul"}, {"id", "u17"}});
    const auto java_id = nlohmann::json::parse(installed)["result"]["data"];
    ASSERT_TRUE(java_id.is_string()) << installed;
    call(svc, "java.createJavaProfile", {{"profileName", "zulu"}, {"javaId", java_id}});

    call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
    testkit::eventually([&] { return fs::exists(argv_file); }, 60s, 50ms);
    ASSERT_TRUE(fs::exists(argv_file)) << svc.stderr_text();
    const fs::path managed_java = fs::canonical(dir.path()) / "managed_javas/zulu17/bin/java";
    const std::string argv = slurp_file(argv_file);
    EXPECT_EQ(argv.rfind(managed_java.string() + "\n", 0), 0u) << argv;
    EXPECT_NE(argv.find("net.minecraft.client.main.Main\n"), std::string::npos) << argv;

    // While the game runs its runtime stays, also once no profile names it.
    call(svc, "java.deleteJavaProfile", "zulu");
    auto refused = nlohmann::json::parse(call_raw(svc, "java.deleteJavaVersion", java_id));
    ASSERT_EQ(refused["result"]["type"], "error") << refused.dump();
    const auto causes = nlohmann::json::parse(refused["result"]["data"]["message"].get<std::string>())["cause"];
    EXPECT_EQ(causes[0]["display"],
              "Java with id " + java_id.get<std::string>() + " is used by a running game. Close the game first.");
    EXPECT_TRUE(fs::exists(managed_java));

    put_file(release, "");
    testkit::eventually([&] { return svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED") != 0; }, 60s, 50ms);
    ASSERT_EQ(svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED"), 1u) << svc.stderr_text();
    call(svc, "java.deleteJavaVersion", java_id);
    EXPECT_FALSE(fs::exists(dir.path() / "managed_javas/zulu17"));
}

// A kill of the service, or its plain stop (the launcher closed while the user
// plays), ends the service but not the game. The next service knows the game
// by its record: it shows it running from its start, launches no second copy
// into its folder nor moves the folder under it, leaves it running again when
// it stops, and once the game ends (through killInstance, or by itself)
// counts its play time from its start; then the instance plays again.
TEST(LaunchE2E, AGameThatOutlivesItsServiceIsShownRunningUntilItEnds) {
    VanillaHost host;
    struct Case {
        const char* name;
        int signal;
        int ended;  // as wait_exit tells it: the exit code, or the signal that ended it
        bool killed;  // the game ends through killInstance, else by itself
    };
    for (const Case& c : {Case{"killed, then the game killed", SIGKILL, SIGKILL, true},
                          Case{"stopped, then the game killed", SIGTERM, 0, true},
                          Case{"killed, then the game closed", SIGKILL, SIGKILL, false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path launches = dir.path() / "launches.txt";
        const fs::path release = dir.path() / "release";
        // The game stays the program it was started as, which its process record names.
        write_game_instance(dir.path(), "echo $$ >> '" + launches.string() + "'\ni=0; while [ $i -lt 600 ] && [ ! -e '" +
                                            release.string() +
                                            "' ]; do sleep 0.1; i=$((i+1)); done >/dev/null 2>&1\n");
        const ServiceProcess::Options options{.args = {"--runtime_path", dir.path().string()},
                                              .env = {{"TARNEL_TEST_PROCEDURES", "1"}}};
        auto launch_count = [&] {
            const std::string text = slurp_file(launches);
            return std::count(text.begin(), text.end(), '\n');
        };
        auto settled = [&](const ServiceProcess& svc, const std::string& state) {
            return testkit::eventually([&] { return query(svc, "test.launchState", 1).find(state) != std::string::npos; },
                                       30s, 50ms);
        };
        auto listed = [](const ServiceProcess& svc) {
            return nlohmann::json::parse(query(svc, "instance.getAllInstances", nullptr))["result"]["data"][0]["status"]["value"];
        };
        auto details = [](const ServiceProcess& svc) {
            return nlohmann::json::parse(query(svc, "instance.getInstanceDetails", 1))["result"]["data"];
        };
        const fs::path record = dir.path() / "instances/vanilla/process.json";

        const auto before_launch = std::chrono::steady_clock::now();
        std::uint32_t game = 0;
        nlohmann::json running;
        {
            auto svc = std::make_unique<ServiceProcess>(dir.path(), options);
            call(*svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
            call(*svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
            ASSERT_TRUE(settled(*svc, "Running")) << svc->stderr_text();
            game = static_cast<std::uint32_t>(std::stoul(slurp_file(launches)));
            running = listed(*svc)["state"];
            EXPECT_TRUE(fs::exists(record));
            // Long enough that play time counted from the next start alone falls short.
            std::this_thread::sleep_for(3s);
            ASSERT_EQ(::kill(svc->pid(), c.signal), 0);
            EXPECT_EQ(svc->wait_exit(60s), std::optional<int>(c.ended));
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(game), 0), 0) << "the game still runs";
        ASSERT_EQ(running["state"], "running") << running;

        if (c.signal == SIGTERM) {
            // A game taken over outlives the stop of that service too, and its record stays for the next.
            ServiceProcess between(dir.path(), options);
            ASSERT_TRUE(settled(between, "Running")) << between.stderr_text();
            ASSERT_EQ(::kill(between.pid(), SIGTERM), 0);
            EXPECT_EQ(between.wait_exit(60s), std::optional<int>(0));
            ASSERT_EQ(::kill(static_cast<pid_t>(game), 0), 0) << "the game still runs";
            ASSERT_TRUE(fs::exists(record));
        }
        ServiceProcess svc(dir.path(), options);
        ASSERT_TRUE(settled(svc, "Running")) << svc.stderr_text();
        EXPECT_EQ(listed(svc)["state"]["state"], "running");
        // The record keeps the start to the millisecond: "YYYY-MM-DDTHH:MM:SS.mmm".
        auto to_ms = [](const nlohmann::json& time) { return time.get<std::string>().substr(0, 23); };
        EXPECT_EQ(to_ms(listed(svc)["state"]["value"]["start_time"]), to_ms(running["value"]["start_time"]))
            << "the record's start";
        EXPECT_EQ(details(svc)["state"]["state"], "running");
        EXPECT_EQ(to_ms(details(svc)["state"]["value"]["start_time"]), to_ms(running["value"]["start_time"]));
        EXPECT_EQ(details(svc)["secondsPlayed"], 0);

        // No second copy, and the folder stays where the game plays.
        EXPECT_NE(call_raw(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}}).find("already running"),
                  std::string::npos);
        EXPECT_NE(call_raw(svc, "instance.updateInstance", {{"instance", 1}, {"name", {{"Set", "Moved"}}}})
                      .find("cannot be renamed while it is being prepared or running"),
                  std::string::npos);
        EXPECT_NE(call_raw(svc, "instance.duplicateInstance", {{"instance", 1}, {"new_name", "Copy"}}).find("running"),
                  std::string::npos);
        EXPECT_EQ(query(svc, "instance.getAllInstances", nullptr).find("Copy"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path() / "instances/Moved"));
        EXPECT_EQ(launch_count(), 1) << "no second copy";
        EXPECT_TRUE(fs::exists(record));

        if (c.killed) call(svc, "instance.killInstance", 1);
        else put_file(release, "");
        ASSERT_TRUE(settled(svc, "Inactive")) << svc.stderr_text();
        const auto played_for = std::chrono::steady_clock::now() - before_launch;
        EXPECT_TRUE(testkit::eventually([&] { return ::kill(static_cast<pid_t>(game), 0) != 0; }, 5s, 20ms))
            << "the game has ended";
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED"), 1u);
        const auto seconds = details(svc)["secondsPlayed"].get<std::int64_t>();
        EXPECT_GE(seconds, 3) << "counted from the game's start";
        EXPECT_LE(seconds, std::chrono::duration_cast<std::chrono::seconds>(played_for).count() + 1);
        fs::remove(release);

        call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
        ASSERT_TRUE(settled(svc, "Running"));
        EXPECT_EQ(launch_count(), 2);
        call(svc, "test.killInstance", 1);
        EXPECT_TRUE(settled(svc, "Inactive"));
    }
}

// The game starts while the files it fetched go to disk; a journal names them
// until then. A run that ended before (a kill, a power cut) leaves the
// journal: the next start checks its files before anything can launch, removes
// one that lost its bytes, and the next launch fetches that one again.
TEST(LaunchE2E, TheFilesOfAnUnfinishedFlushAreCheckedAtTheNextStart) {
    VanillaHost host;
    TempDir dir;
    write_game_instance(dir.path(), "echo 'the game speaks'\n");
    const ServiceProcess::Options options{.args = {"--runtime_path", dir.path().string()},
                                          .env = {{"TARNEL_TEST_PROCEDURES", "1"}}};
    const fs::path journals = dir.path() / "landing_journals";
    const fs::path client = dir.path() / "libraries/net/minecraft/client/1.20.1/1.20.1.jar";
    auto no_journal = [&] { return !fs::exists(journals) || fs::is_empty(journals); };
    auto launch_and_wait = [&](const ServiceProcess& svc) {
        call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
        testkit::eventually([&] { return svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED") == 1; }, 60s, 50ms);
        ASSERT_EQ(svc.count_lines("_INSTANCE_STATE_:GAME_CLOSED"), 1u) << svc.stderr_text();
    };
    {
        ServiceProcess svc(dir.path(), options);
        call(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
        launch_and_wait(svc);
        EXPECT_TRUE(fs::is_directory(journals));
        EXPECT_TRUE(testkit::eventually(no_journal, 10s, 20ms)) << "flushed once the game had started";
    }
    ASSERT_EQ(slurp_file(client), "client classes");

    // What a cut before the flush leaves: the journal, and a file of the right size with other bytes.
    net::Downloadable jar("http://127.0.0.1:1/unused", client);
    jar.with_checksum(net::Checksum::sha1(sha1_hex("client classes"))).with_size(14);
    ASSERT_TRUE(net::LandingJournal::open(journals, std::vector<net::Downloadable>{jar}).ok());
    put_file(client, std::string("client classe") + std::string(1, '\0'));
    host.files.clear_requests();

    ServiceProcess svc(dir.path(), options);
    EXPECT_FALSE(fs::exists(client)) << "removed before the service was ready";
    EXPECT_TRUE(no_journal());
    EXPECT_NE(read_logs(dir.path()).find("1 removed"), std::string::npos);
    launch_and_wait(svc);
    EXPECT_EQ(slurp_file(client), "client classes");
    EXPECT_EQ(host.file_requests().size(), 1u);
}

}  // namespace
}  // namespace tarnel::testing

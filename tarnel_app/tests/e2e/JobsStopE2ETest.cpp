// The service's stop ends every running job, through the real binary: a job
// caught at a stalled download or a silent version-metadata service is
// cancelled, the service exits at once with status 0, and none of the job's
// files is left in `temp` or half-written in the instance. A kill of an
// instance that is preparing (or queued) ends its preparation as at once.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <map>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/e2e/GameInstance.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::FakeResponse;

// An instance switching to a Modrinth pack version at its next preparation,
// which then downloads the pack below `temp` first.
void write_pack_instance(const fs::path& runtime, const std::string& version_id) {
    domain::info::Instance cfg;
    cfg.name = "pack";
    cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    cfg.game_configuration.version =
        domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}};
    cfg.modpack = domain::ModpackInfo{
        domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P7dR8mSH", version_id}}, false};
    const auto dir = runtime / "instances" / "pack";
    fs::create_directories(dir / "instance");
    put_file(dir / "instance.json", *instance::schema::make_instance_config(cfg));
    put_file(dir / ".setup" / "change-pack-version.json",
             nlohmann::json{{"platform", "Modrinth"}, {"project_id", "P7dR8mSH"}, {"version_id", version_id}}.dump());
}

std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

TEST(JobsStopE2E, AStopSignalEndsAStalledPreparationAndItsFilesLeaveTemp) {
    testkit::FakeHttpServer modrinth("127.0.0.3"), files("127.0.0.4");
    // The pack's host accepts the request and never answers.
    files.route("GET", "/pack.mrpack", FakeResponse::text("never sent")).fault(testkit::FakeFault::Hang);
    auto version = nlohmann::json::parse(testkit::read_source_file("tarnel_platforms/tests/fixtures/modrinth/versions.json"))[0];
    version["files"][0]["url"] = files.url("/pack.mrpack");
    modrinth.route("GET", "/v2/version/Xc1v4Bnd", FakeResponse::json(version.dump()));

    TempDir dir;
    write_pack_instance(dir.path(), "Xc1v4Bnd");
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"},
                                            {"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")},
                                            {"TARNEL_LOG", "debug"}}});
    const auto started = svc.request("POST", "/rspc/test.prepareInstance", {{"content-type", "application/json"}}, "1");
    ASSERT_EQ(started.status, 200u) << started.body;
    ASSERT_EQ(nlohmann::json::parse(started.body)["result"]["type"], "response") << started.body;
    ASSERT_TRUE(files.wait_for_requests(1, 30s)) << svc.stderr_text();
    ASSERT_FALSE(entries_of(dir.path() / "temp").empty()) << "the download's file is in temp";

    ASSERT_EQ(::kill(svc.pid(), SIGTERM), 0);
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(svc.wait_exit(60s), std::optional<int>(0)) << svc.stderr_text();
    // The download waits up to 30 s for a stalled answer; the stop does not.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 15s);
    EXPECT_EQ(entries_of(dir.path() / "temp"), std::vector<std::string>{});
    EXPECT_TRUE(log_contains(dir.path(), "Jobs ended in"));
    EXPECT_FALSE(fs::exists(dir.path() / "instances" / "pack" / ".setup" / "modrinth")) << "no pack archive placed";
}

// The game of a fake `java` that plays until the test's file appears in `runtime`.
std::string game_until_released(const fs::path& runtime) {
    return "i=0; while [ ! -e '" + (runtime / "release").string() +
           "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n";
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out[fs::relative(it->path(), folder).string()] = slurp_file(it->path());
    return out;
}

bool responded(const std::string& body) { return nlohmann::json::parse(body)["result"]["type"] == "response"; }
std::string launch_state(const ServiceProcess& svc, int instance) {
    return svc.request("GET", "/rspc/test.launchState?input=" + std::to_string(instance)).body;
}
bool settles(const ServiceProcess& svc, int instance, const std::string& state, std::chrono::milliseconds limit) {
    return testkit::eventually([&] { return launch_state(svc, instance).find(state) != std::string::npos; }, limit, 20ms);
}

constexpr const char* kVersionPath = "/meta/minecraft/v2/versions/1.20.1.json";

// A job waiting on an outside service that accepts and never answers (the
// web client would wait 30 s for it), then a stop signal: the job is cut
// where it waits, the service exits within 5 s, and the instance holds what
// it held before, nothing half-written beside it. A preparation waits on the
// version-metadata service in its own request, a server's install in a
// shared fetch of the version.
TEST(JobsStopE2E, AStopSignalEndsAJobWaitingOnASilentService) {
    // Each starts its job; what it returns has ended once the call is answered.
    using Start = std::function<std::future<void>(const ServiceProcess&)>;
    struct Case {
        const char* name;
        const char* job;  // as the stop names it
        Start start;
        const char* path;  // what it waits for
    };
    const Case cases[] = {
        {"Play", "a preparation",
         [](const ServiceProcess& svc) {
             EXPECT_TRUE(responded(call_raw(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}})));
             std::promise<void> answered;
             answered.set_value();
             return answered.get_future();
         },
         kVersionPath},
        {"a server's creation", "a server install",
         [](const ServiceProcess& svc) {
             // Answered at once; the install that fetches the server jar's version runs on.
             EXPECT_TRUE(responded(call_raw(svc, "server.createServer", {{"name", "alpha"}, {"gameVersion", "1.20.1"}})));
             std::promise<void> answered;
             answered.set_value();
             return answered.get_future();
         },
         kVersionPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VanillaHost host;
        host.meta.route("GET", kVersionPath, FakeResponse::text("never sent")).fault(testkit::FakeFault::Hang);
        TempDir dir;
        write_game_instance(dir.path(), game_until_released(dir.path()), "vanilla");
        const fs::path instance = dir.path() / "instances" / "vanilla";
        const auto before = files_of(instance);
        ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                        .env = {{"TARNEL_TEST_PROCEDURES", "1"}, {"TARNEL_LOG", "debug"}}});
        ASSERT_TRUE(responded(call_raw(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}})));
        auto answered = c.start(svc);
        ASSERT_TRUE(testkit::eventually([&] { return !host.meta.requests_to(c.path).empty(); }, 30s))
            << svc.stderr_text();

        ASSERT_EQ(::kill(svc.pid(), SIGTERM), 0);
        const auto signalled = std::chrono::steady_clock::now();
        EXPECT_EQ(svc.wait_exit(60s), std::optional<int>(0)) << svc.stderr_text();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s) << c.job;
        answered.wait();
        EXPECT_TRUE(log_contains(dir.path(), "Jobs ended in"));
        EXPECT_EQ(read_logs(dir.path()).find("Jobs still running"), std::string::npos) << c.job;
        EXPECT_EQ(entries_of(dir.path() / "temp"), std::vector<std::string>{});
        auto after = files_of(instance);
        std::erase_if(after, [](const auto& f) { return f.first.starts_with("logs/"); });  // the launch log
        EXPECT_EQ(after, before);
    }
}

// A kill of an instance whose preparation waits on a silent metadata service
// ends it at once, queued behind another or preparing: the instance is
// inactive, holds nothing of the launch, and launches again (here fully, once
// the service answers).
TEST(JobsStopE2E, AKillEndsAQueuedOrWaitingPreparationAtOnce) {
    VanillaHost host;
    const std::string version = host.version.dump();
    host.meta.route("GET", kVersionPath, FakeResponse::text("never sent")).fault(testkit::FakeFault::Hang);
    TempDir dir;
    write_game_instance(dir.path(), game_until_released(dir.path()), "first");
    write_game_instance(dir.path(), game_until_released(dir.path()), "second");
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"}, {"TARNEL_LOG", "debug"}}});
    ASSERT_TRUE(responded(call_raw(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}})));
    ASSERT_TRUE(responded(call_raw(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}})));
    ASSERT_TRUE(host.meta.wait_for_requests(1, 30s)) << svc.stderr_text();
    ASSERT_TRUE(responded(call_raw(svc, "test.launchInstance", {{"instance", 2}, {"username", "Alex"}})));
    ASSERT_TRUE(settles(svc, 1, "Preparing", 5s));
    ASSERT_TRUE(settles(svc, 2, "Queued", 5s)) << "one preparation at a time";

    for (const int id : {2, 1}) {
        SCOPED_TRACE(id);
        const auto killed_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(responded(call_raw(svc, "instance.killInstance", id)));
        EXPECT_TRUE(settles(svc, id, "Inactive", 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - killed_at, 5s) << "the fetch would wait 30 s";
        EXPECT_FALSE(fs::exists(dir.path() / "instances" / (id == 1 ? "first" : "second") / "process.json"));
    }
    EXPECT_EQ(host.meta.requests_to(kVersionPath).size(), 1u) << "the queued one never asked";

    host.meta.route("GET", kVersionPath, FakeResponse::json(version));
    ASSERT_TRUE(responded(call_raw(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}})));
    EXPECT_TRUE(settles(svc, 1, "Running", 60s)) << svc.stderr_text();
    EXPECT_EQ(host.meta.requests_to(kVersionPath).size(), 2u);
    put_file(dir.path() / "release", "");
    EXPECT_TRUE(settles(svc, 1, "Inactive", 30s));
}

}  // namespace
}  // namespace tarnel::testing

// The service's stop ends every running job, through the real binary: a job
// caught at a stalled download is cancelled, the service exits at once with
// status 0, and none of the job's files is left in `temp`.

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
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

}  // namespace
}  // namespace tarnel::testing

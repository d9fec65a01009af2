// A version-metadata service that accepts connections and never answers (a
// captive portal, a filtering proxy), through the real binary: what is on disk
// answers at once, whatever cache headers the service sent when it last
// answered, and what is not there is filled in once it arrives.

#include <gtest/gtest.h>

#include <signal.h>

#include "tarnel_app/tests/e2e/GameInstance.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kManifestPath = "/meta/minecraft/v2/manifest.json";

// The version manifest of the service's form: the game release and its Java profile.
std::string manifest(const std::string& java_profile) {
    return R"({"latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
    {"id": "1.20.1", "type": "release", "url": "https://meta.example/minecraft/v2/versions/1.20.1.json",
     "time": "2023-06-12T13:25:51+00:00", "releaseTime": "2023-06-12T13:25:51+00:00",
     "sha1": "b0c2ac62d59bc0bb4a2fb73b0c3d8ccdb6f3a9b1", "complianceLevel": 1, "javaProfile": ")" +
           java_profile + R"("}]})";
}
const std::string kGamma = "__vxl_system_java_profile__gamma";
const std::string kDelta = "__vxl_system_java_profile__delta";

const testkit::FakeResponse kHang{.fault = testkit::FakeFault::Hang};

// The details of instance 1 and the time they took.
struct Details {
    nlohmann::json data;
    Clock::duration took{};
    std::string profile() const {
        const auto& p = data["requiredJavaProfile"];
        return p.is_string() ? p.get<std::string>() : "none";
    }
};
Details details(const ServiceProcess& svc) {
    const auto start = Clock::now();
    const auto answer = nlohmann::json::parse(query(svc, "instance.getInstanceDetails", 1));
    Details out{answer["result"]["data"], Clock::now() - start};
    EXPECT_EQ(out.data["name"], "vanilla") << answer.dump();
    return out;
}

// The time from Play to a running game; the game is then stopped.
Clock::duration play(const ServiceProcess& svc) {
    const auto start = Clock::now();
    call(svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
    const bool running = testkit::eventually(
        [&] { return query(svc, "test.launchState", 1).find("Running") != std::string::npos; }, 60s, 20ms);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(running) << svc.stderr_text();
    call(svc, "test.killInstance", 1);
    EXPECT_TRUE(testkit::eventually(
        [&] { return query(svc, "test.launchState", 1).find("Inactive") != std::string::npos; }, 30s, 50ms));
    return took;
}

void stop(ServiceProcess& svc) {
    ASSERT_EQ(::kill(svc.pid(), SIGTERM), 0);
    EXPECT_EQ(svc.wait_exit(60s), std::optional<int>(0));
}

// A game that runs until the test process ends it.
void write_waiting_game(const fs::path& runtime) {
    write_game_instance(runtime, "i=0; while [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n");
}

ServiceProcess::Options options_for(const fs::path& runtime,
                                          std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("TARNEL_TEST_PROCEDURES", "1");
    return ServiceProcess::Options{.args = {"--runtime_path", runtime.string()}, .env = std::move(env)};
}

// What the service sent with the manifest when it last answered.
struct CacheHeaders {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
};

void PrintTo(const CacheHeaders& headers, std::ostream* out) { *out << headers.name; }

class StoredManifest : public ::testing::TestWithParam<CacheHeaders> {};

// A game installed earlier costs nothing once the service stalls: while the
// service runs, the manifest kept in memory and the stored documents answer;
// after a restart the stored copies do, each waited for at most a moment and
// then refreshed in the background by one fetch. A healthy service is asked
// for the manifest once for a launch and the details around it.
TEST_P(StoredManifest, AnInstalledGameCostsNothingWhenTheServiceStalls) {
    VanillaHost host;
    testkit::FakeResponse answer = testkit::FakeResponse::json(manifest("java-runtime-gamma"));
    for (const auto& [name, value] : GetParam().headers) answer.header(name, value);
    host.meta.route("GET", kManifestPath, answer);
    TempDir dir;
    write_waiting_game(dir.path());
    const auto options = options_for(dir.path());
    // Every document of the installed game stops answering.
    auto stall = [&] {
        for (const char* path : {kManifestPath, "/meta/minecraft/v2/versions/1.20.1.json",
                                 "/meta/minecraft/v2/libraries/org.lwjgl3/3.3.1.json"})
            host.meta.route("GET", path, kHang);
        host.files.route("GET", "/files/indexes/5.json", kHang);
    };

    Clock::duration healthy_play{};
    {
        ServiceProcess svc(dir.path(), options);
        call(svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
        EXPECT_EQ(details(svc).profile(), kGamma);
        play(svc);  // the install
        EXPECT_EQ(details(svc).profile(), kGamma);
        healthy_play = play(svc);
        EXPECT_EQ(details(svc).profile(), kGamma);
        EXPECT_EQ(host.meta.requests_to(kManifestPath).size(), 1u);

        // Stalled while the service runs: the kept manifest is fresh, the stored documents answer.
        stall();
        host.meta.clear_requests();
        const auto stalled = details(svc);
        EXPECT_EQ(stalled.profile(), kGamma);
        EXPECT_LT(stalled.took, 3s);
        EXPECT_LT(play(svc), healthy_play + 3s);
        EXPECT_EQ(host.meta.requests_to(kManifestPath).size(), 0u);
        stop(svc);
    }

    // Stalled from the start: the stored copy of the manifest answers, and one fetch of it waits.
    host.meta.clear_requests();
    ServiceProcess svc(dir.path(), options);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const auto stalled = details(svc);
        EXPECT_EQ(stalled.profile(), kGamma);
        EXPECT_LT(stalled.took, 3s);
    }
    EXPECT_LT(play(svc), healthy_play + 3s);
    EXPECT_EQ(host.meta.requests_to(kManifestPath).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(MetadataStallE2E, StoredManifest,
                         ::testing::Values(CacheHeaders{"NoCacheHeaders", {}},
                                           CacheHeaders{"ETag", {{"ETag", "\"manifest-1\""}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a restart on a stalled service, the stored manifest answers every call
// at once, and the first fetch after the service answers again replaces it.
TEST(MetadataStallE2E, TheStoredManifestIsReplacedOnceTheServiceAnswersAgain) {
    VanillaHost host;
    host.meta.route("GET", kManifestPath, testkit::FakeResponse::json(manifest("java-runtime-gamma")));
    TempDir dir;
    write_waiting_game(dir.path());
    {
        ServiceProcess svc(dir.path(), options_for(dir.path()));
        EXPECT_EQ(details(svc).profile(), kGamma);
        stop(svc);
    }

    // A stalled answer ends within 2 s here, so that the fetch after it comes soon.
    host.meta.route("GET", kManifestPath, kHang);
    ServiceProcess svc(dir.path(), options_for(dir.path(), {{"TARNEL_HTTP_STALL_SECONDS", "2"}}));
    const auto stalled = details(svc);
    EXPECT_EQ(stalled.profile(), kGamma);
    EXPECT_LT(stalled.took, 3s);

    host.meta.route("GET", kManifestPath, testkit::FakeResponse::json(manifest("java-runtime-delta")));
    const bool replaced = testkit::eventually(
        [&] {
            const auto now = details(svc);
            EXPECT_LT(now.took, 3s);
            return now.profile() == kDelta;
        },
        30s, 200ms);
    EXPECT_TRUE(replaced);
}

// Nothing stored, the service stalled: the details leave the Java profile
// unknown instead of waiting, on every call.
TEST(MetadataStallE2E, TheDetailsOfANeverPreparedInstanceDoNotWaitForTheService) {
    VanillaHost host;
    host.meta.route("GET", kManifestPath, kHang);
    TempDir dir;
    write_waiting_game(dir.path());
    ServiceProcess svc(dir.path(), options_for(dir.path()));
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        const auto now = details(svc);
        EXPECT_EQ(now.profile(), "none") << now.data.dump();
        EXPECT_EQ(now.data["version"], "1.20.1");
        EXPECT_LT(now.took, 3s);
    }
}

// Nothing stored, the service slow: the details answer without the Java
// profile, and an invalidation of the instance's details tells the UI once
// the manifest has arrived.
TEST(MetadataStallE2E, AnUnknownJavaProfileIsAnnouncedOnceTheManifestArrives) {
    VanillaHost host;
    host.meta.route("GET", kManifestPath, testkit::FakeResponse::json(manifest("java-runtime-gamma"))).delay(3000ms);
    TempDir dir;
    write_waiting_game(dir.path());
    ServiceProcess svc(dir.path(), options_for(dir.path()));
    auto invalidations = svc.websocket("/invalidations");

    const auto early = details(svc);
    EXPECT_EQ(early.profile(), "none");
    EXPECT_LT(early.took, 3s);
    bool announced = false;
    const auto deadline = Clock::now() + 20s;
    while (!announced && Clock::now() < deadline) {
        const auto event = invalidations.read(1s);
        if (!event) continue;
        const auto j = nlohmann::json::parse(*event);
        announced = j["key"] == "instance.getInstanceDetails" && j["args"] == 1;
    }
    ASSERT_TRUE(announced);
    EXPECT_EQ(details(svc).profile(), kGamma);
    EXPECT_EQ(host.meta.requests_to(kManifestPath).size(), 1u);
}

}  // namespace
}  // namespace tarnel::testing

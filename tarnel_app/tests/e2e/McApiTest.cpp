// The game-version procedures against a fake version-metadata service.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;

// The service finds the metadata host through an environment variable whose value ends in /meta/,
// so the routes of the fake carry that prefix. The folder and the fake are declared before the
// service and thus outlive it.
TEST(McApi, VersionListsComeFromTheMetadataService) {
    TempDir dir;
    FakeHttpServer meta;
    meta.route("GET", "/meta/minecraft/v2/manifest.json",
               FakeResponse::json(R"({"latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
                   {"id": "1.20.1", "type": "release", "url": "u", "time": "2023-06-12T13:25:51+00:00",
                    "releaseTime": "2023-06-12T13:25:51+00:00", "sha1": "s", "complianceLevel": 1,
                    "javaProfile": "java-runtime-gamma"}]})"));
    meta.route("GET", "/meta/fabric/v2/manifest.json",
               FakeResponse::json(R"({"gameVersions": [{"id": "${vexlar.gameVersion}", "stable": true,
                   "loaders": [{"id": "0.14.21", "url": "", "stable": true}]}]})"));
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_VXL_META_BASE", meta.url("/meta/")}}});

    auto versions = svc.request("GET", "/rspc/mc.getMinecraftVersions");
    // Stops here with the body shown, since the lines below would index into an answer that has no
    // list.
    ASSERT_EQ(versions.status, 200u) << versions.body;
    auto data = nlohmann::json::parse(versions.body)["result"]["data"];
    ASSERT_EQ(data.size(), 1u) << versions.body;
    EXPECT_EQ(data[0]["id"], "1.20.1");
    EXPECT_EQ(data[0]["javaProfile"], "java-runtime-gamma");

    auto fabric = nlohmann::json::parse(svc.request("GET", "/rspc/mc.getFabricVersions").body)["result"]["data"];
    // The placeholder comes back as the service received it: this procedure does not put a game
    // version in its place.
    EXPECT_EQ(fabric[0]["id"], "${vexlar.gameVersion}");
    EXPECT_EQ(fabric[0]["loaders"][0]["id"], "0.14.21");

    // No Forge manifest on the fake: the error page does not decode.
    auto forge = nlohmann::json::parse(svc.request("GET", "/rspc/mc.getForgeVersions").body);
    // The failure travels inside the body: `result.type` is "error" and the code sits in
    // `result.data`.
    EXPECT_EQ(forge["result"]["type"], "error") << forge.dump();
    EXPECT_EQ(forge["result"]["data"]["code"], 500);
}

// Behind a captive portal every metadata address answers the portal's page,
// dated now. Back on the real network the host answers its document, dated
// earlier, and 304 to any conditional request: a page kept with its date
// would be confirmed for good. Each manifest is right on the first call back,
// and after a restart.
TEST(McApi, APortalPageIsNeverTheKeptManifest) {
    // One kept manifest: the procedure that reads it, the address it is fetched from, what the
    // real host answers, and the id its first entry must have.
    struct Document {
        const char* procedure;
        const char* path;
        std::string body;
        const char* first_id;
    };
    const Document documents[] = {
        {"mc.getMinecraftVersions", "/meta/minecraft/v2/manifest.json",
         R"({"latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
             {"id": "1.20.1", "type": "release", "url": "u", "time": "2023-06-12T13:25:51+00:00",
              "releaseTime": "2023-06-12T13:25:51+00:00", "sha1": "s", "complianceLevel": 1,
              "javaProfile": "java-runtime-gamma"}]})",
         "1.20.1"},
        {"mc.getFabricVersions", "/meta/fabric/v2/manifest.json",
         R"({"gameVersions": [{"id": "${vexlar.gameVersion}", "stable": true,
             "loaders": [{"id": "0.14.21", "url": "", "stable": true}]}]})",
         "${vexlar.gameVersion}"},
    };
    // Atomic because the fake answers while the test thread waits in a request or flips the flag.
    // It is declared before the server, so it outlives the handlers that hold a reference to it.
    std::atomic<bool> portal{true};
    FakeHttpServer meta;
    for (const auto& d : documents) {
        // The body is copied into the handler, while `portal` is held by reference so that one
        // assignment switches all routes at once.
        meta.route("GET", d.path, [&portal, body = d.body](const testkit::RecordedRequest& req) {
            FakeResponse page;
            page.body = "<html><body>Please accept the terms of the hotel network</body></html>";
            page.headers = {{"Content-Type", "text/html; charset=UTF-8"},
                            {"Last-Modified", "Wed, 30 Dec 2099 08:00:00 GMT"},
                            {"ETag", "\"portal\""}};
            // Tested before the conditional headers: the portal sends its page even to a
            // conditional request, and never a 304.
            if (portal) return page;
            // Any validator gets a 304, right or wrong. A service that sent the page's 2099 date
            // or its ETag would be told that what it holds is current, and would never see the
            // document.
            if (req.header("If-Modified-Since") || req.header("If-None-Match")) return FakeResponse::with_status(304);
            return FakeResponse::json(body).header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
        });
    }
    TempDir dir;
    // Each start uses the same folder, so the second process finds what the first one stored.
    const auto start = [&] {
        return std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{.args = {"--runtime_path", dir.path().string()},
                                                .env = {{"TARNEL_VXL_META_BASE", meta.url("/meta/")}}});
    };
    // Gives the first entry's id, or a text starting with "error:" when the answer is not a
    // response or its list is empty.
    const auto first_id = [](ServiceProcess& svc, const Document& d) -> std::string {
        auto answer = nlohmann::json::parse(svc.request("GET", std::string("/rspc/") + d.procedure).body, nullptr, false);
        const auto& data = answer["result"]["data"];
        if (answer["result"]["type"] != "response" || !data.is_array() || data.empty()) return "error: " + answer.dump();
        return data[0]["id"].get<std::string>();
    };

    auto svc = start();
    for (const auto& d : documents) {
        SCOPED_TRACE(d.procedure);
        // "error:" is six characters long, so the comparison needs no knowledge of the rest of the
        // message.
        EXPECT_EQ(first_id(*svc, d).substr(0, 6), "error:");  // nothing to read behind the portal
    }
    // Flipped while the process keeps running: the next call must already give the document,
    // without a restart.
    portal = false;
    for (const auto& d : documents) {
        SCOPED_TRACE(d.procedure);
        EXPECT_EQ(first_id(*svc, d), d.first_id);
    }
    // The old process goes first. With the assignment alone, start() would run a second service on
    // the same folder before the first was released.
    svc.reset();
    svc = start();
    for (const auto& d : documents) {
        SCOPED_TRACE(std::string(d.procedure) + " after a restart");
        EXPECT_EQ(first_id(*svc, d), d.first_id);
        // The list is never cleared, so it also holds the requests from behind the portal; the
        // last entry is the latest one. A request without If-None-Match passes the check below
        // too, because its header is then an empty optional.
        const auto requests = meta.requests_to(d.path);
        ASSERT_FALSE(requests.empty());
        // The host was asked about the document it gave, not the page.
        EXPECT_NE(requests.back().header("If-None-Match"), std::optional<std::string>("\"portal\""));
    }
}

}  // namespace
}  // namespace tarnel::testing

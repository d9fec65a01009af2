// The game-version procedures against a fake version-metadata service.
#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;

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
    ASSERT_EQ(versions.status, 200u) << versions.body;
    auto data = nlohmann::json::parse(versions.body)["result"]["data"];
    ASSERT_EQ(data.size(), 1u) << versions.body;
    EXPECT_EQ(data[0]["id"], "1.20.1");
    EXPECT_EQ(data[0]["javaProfile"], "java-runtime-gamma");

    auto fabric = nlohmann::json::parse(svc.request("GET", "/rspc/mc.getFabricVersions").body)["result"]["data"];
    EXPECT_EQ(fabric[0]["id"], "${vexlar.gameVersion}");
    EXPECT_EQ(fabric[0]["loaders"][0]["id"], "0.14.21");

    // No Forge manifest on the fake: the error page does not decode.
    auto forge = nlohmann::json::parse(svc.request("GET", "/rspc/mc.getForgeVersions").body);
    EXPECT_EQ(forge["result"]["type"], "error") << forge.dump();
    EXPECT_EQ(forge["result"]["data"]["code"], 500);
}

}  // namespace
}  // namespace tarnel::testing

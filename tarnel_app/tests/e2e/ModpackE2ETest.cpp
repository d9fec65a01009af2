// Modpack instances through the real binary against fakes of both platform
// APIs: the start-up update checks set the update flags, and the modpack facts
// are fetched once, stored with the scaled logo and then answered from the store.

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::FakeResponse;

constexpr const char* kKey = "e2e-curseforge-key";

std::string fixture(const std::string& relative) {
    return testkit::read_source_file("tarnel_platforms/tests/fixtures/" + relative);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A 1 x 1 PNG.
const std::string kLogoPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80"
    "\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

void write_instance(const fs::path& runtime, const std::string& shortpath, std::optional<domain::Modpack> pack) {
    domain::info::Instance cfg;
    cfg.name = shortpath;
    cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    cfg.game_configuration.version =
        domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}};
    if (pack) cfg.modpack = domain::ModpackInfo{*pack, false};
    const auto dir = runtime / "instances" / shortpath;
    fs::create_directories(dir / "instance");
    put_file(dir / "instance.json", *instance::schema::make_instance_config(cfg));
}

nlohmann::json query_json(const ServiceProcess& svc, const std::string& procedure, const nlohmann::json& input) {
    auto r = svc.request("GET", "/rspc/" + procedure + "?input=" + input.dump());
    EXPECT_EQ(r.status, 200u) << procedure << ": " << r.body;
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    return body.is_object() && body.contains("result") ? body["result"]["data"] : body;
}

TEST(ModpackE2E, UpdateFlagsAndModpackFactsFromThePlatforms) {
    testkit::FakeHttpServer curseforge("127.0.0.2"), modrinth("127.0.0.3"), images("127.0.0.4");
    images.route("GET", "/logo.png", FakeResponse{200, {{"content-type", "image/png"}}, kLogoPng});

    const std::string mod = replaced(fixture("curseforge/mod.json"), "https://media.forgecdn.net/avatars/811/244/logo.png",
                                     images.url("/logo.png"));
    curseforge.route("GET", "/v1/mods/715572", FakeResponse::json(mod));
    const auto start = mod.find('{', mod.find("\"latestFiles\""));
    const auto end = mod.find("\n      }\n    ]", start) + 8;
    curseforge.route("GET", "/v1/mods/715572/files/4400000", FakeResponse::json("{\"data\":" + mod.substr(start, end - start) + "}"));
    // The pack's file list: the installed file (4400000) is not the first.
    curseforge.route("GET", "/v1/mods/715572/files",
                     FakeResponse::json(replaced(fixture("curseforge/files.json"), "\"id\": 4101232", "\"id\": 4400000")));
    // The Modrinth pack's installed version is the first listed.
    modrinth.route("GET", "/v2/project/P7dR8mSH/version", FakeResponse::json(fixture("modrinth/versions.json")));

    TempDir dir;
    write_instance(dir.path(), "cf-pack",
                   domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{715572, 4400000}});
    write_instance(dir.path(), "mr-pack",
                   domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P7dR8mSH", "Xc1v4Bnd"}});
    write_instance(dir.path(), "plain", std::nullopt);

    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"},
                                            {"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")},
                                            {"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")},
                                            {"TARNEL_CURSEFORGE_API_KEY", kKey}}});

    // The checks run in the background after the start-up scan; the ids follow the scan.
    std::optional<int> cf_id, mr_id, plain_id;
    for (int attempt = 0; attempt < 400 && !(cf_id && mr_id && plain_id); ++attempt) {
        for (int id = 1; id <= 3; ++id) {
            const auto flags = query_json(svc, "test.modpackUpdates", id);
            if (flags.value("curseforge", nlohmann::json()).is_boolean()) cf_id = id;
            else if (flags.value("modrinth", nlohmann::json()).is_boolean()) mr_id = id;
            else if (flags.contains("curseforge") && cf_id && mr_id) plain_id = id;  // checked, no flag
        }
        if (!(cf_id && mr_id && plain_id)) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(cf_id && mr_id && plain_id) << svc.stderr_text();
    EXPECT_EQ(query_json(svc, "test.modpackUpdates", *cf_id), (nlohmann::json{{"curseforge", true}, {"modrinth", nullptr}}));
    EXPECT_EQ(query_json(svc, "test.modpackUpdates", *mr_id), (nlohmann::json{{"curseforge", nullptr}, {"modrinth", false}}));
    EXPECT_EQ(query_json(svc, "test.modpackUpdates", *plain_id), (nlohmann::json{{"curseforge", nullptr}, {"modrinth", nullptr}}));

    const auto file_lists = curseforge.requests_to("/v1/mods/715572/files");
    ASSERT_EQ(file_lists.size(), 1u);
    EXPECT_EQ(file_lists[0].target, "/v1/mods/715572/files");
    EXPECT_EQ(file_lists[0].header("x-api-key"), kKey);
    const auto versions = modrinth.requests_to("/v2/project/P7dR8mSH/version");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].target, "/v2/project/P7dR8mSH/version?project_id=P7dR8mSH&game_versions=%5B%5D&loaders=%5B%5D");
    EXPECT_FALSE(versions[0].header("x-api-key"));

    // The first answer comes from the platform, the second from the stored row:
    // both name the version by the file's display name.
    const nlohmann::json cf_facts{{"name", "Lantern Hollow"}, {"version_name", "Lantern Hollow 1.4.2"},
                                  {"url_slug", "lantern-hollow"}, {"has_image", true}};
    EXPECT_EQ(query_json(svc, "test.modpackInfo", *cf_id), cf_facts);
    EXPECT_EQ(query_json(svc, "test.modpackInfo", *cf_id), cf_facts);
    EXPECT_EQ(curseforge.requests_to("/v1/mods/715572").size(), 1u);
    EXPECT_EQ(images.requests_to("/logo.png").size(), 1u);
    EXPECT_TRUE(query_json(svc, "test.modpackInfo", *plain_id).is_null());

    // A Modrinth pack whose project cannot be fetched and has no stored row fails.
    const auto failed = query_json(svc, "test.modpackInfo", *mr_id);
    EXPECT_EQ(failed.value("code", 0), 500) << failed.dump();
    EXPECT_NE(failed.value("message", "").find("404 Not Found"), std::string::npos) << failed.dump();
}

}  // namespace
}  // namespace tarnel::testing

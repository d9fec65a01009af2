// Every outside service is waited on within a bound, through the real binary
// with short bounds: a host that accepts the connection and never answers fails
// the call soon with a time-out, and once it answers again the next call works
// (nothing stays locked behind the failed one).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "tarnel_app/tests/support/RawClient.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testkit::FakeFault;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// Well above the bounds below (a stall is noticed some seconds after its
// limit: the speed is averaged), well below a wait without any.
constexpr auto kPromptly = 15s;

std::string platform_fixture_text(const std::string& relative) {
    return testkit::read_source_file("tarnel_platforms/tests/fixtures/" + relative);
}

// Either wording counts: the tests pin that the message speaks of time running out, not which of
// the configured bounds ended the call.
bool reads_as_time_out(const std::string& text) {
    return text.find("too slow") != std::string::npos || text.find("timed out") != std::string::npos;
}

// Each outside service gets a loopback address of its own, so one can be made to hang while the
// others keep answering. Members are destroyed in reverse order, so svc, declared last, goes
// before the fake servers it talks to and before the directory it runs in.
class OutsideBounds : public ::testing::Test {
protected:
    TempDir dir;
    FakeHttpServer curseforge{"127.0.0.2"};
    FakeHttpServer modrinth{"127.0.0.3"};
    FakeHttpServer meta{"127.0.0.4"};
    java::test::FakeAzul azul;  // 127.0.0.5
    FakeHttpServer product{"127.0.0.6"};
    FakeHttpServer storage{"127.0.0.7"};
    std::unique_ptr<ServiceProcess> svc;

    // The order matters: the archive must be on disk before its hash is taken for the package
    // entry, and the fakes must be set up before the process starts, since their addresses are
    // handed over as arguments and environment at launch.
    void SetUp() override {
        const fs::path archive = dir.path() / "zulu17.zip";
        java::test::write_zip(archive, java::test::fake_runtime("zulu17", "17.0.9"));
        azul.packages.push_back({"u17", "zulu17-linux_x64.zip", {17, 0, 9}, archive, java::test::sha256_of(archive)});
        azul.serve();
        // The bounds set here are 2000 ms to connect, 1 s of stall and 2000 ms for an answer. Even
        // one after the other they make 5 s, which leaves room under the 15 s of kPromptly.
        svc = std::make_unique<ServiceProcess>(
            dir.path(),
            ServiceProcess::Options{.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                                    .env = {{"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")},
                                            {"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")},
                                            {"TARNEL_CURSEFORGE_API_KEY", "e2e-key"},
                                            {"TARNEL_VXL_META_BASE", meta.url("/meta/")},
                                            {"TARNEL_AZUL_API_BASE", azul.server.base_url()},
                                            {"TARNEL_HTTP_CONNECT_TIMEOUT_MS", "2000"},
                                            {"TARNEL_HTTP_STALL_SECONDS", "1"},
                                            {"TARNEL_HTTP_ANSWER_TIMEOUT_MS", "2000"}}});
    }

    // The procedure's answer envelope ("result").
    json call(const std::string& method, const std::string& key, const json& input) const {
        // A GET carries its input as percent-encoded JSON in the query, so the string azul, quotes
        // included, becomes ?input=%22azul%22, and a null input leaves the query out. A POST sends
        // the JSON as its body.
        const std::string path = "/rspc/" + key;
        auto r = method == "GET" ? svc->request("GET", path + (input.is_null() ? "" : "?input=" +
                                                               text::percent_encode(input.dump())))
                                 : svc->request("POST", path, {{"content-type", "application/json"}}, input.dump());
        // Parsing runs with exceptions off, so a body that is not JSON gives a discarded value
        // instead of a throw. It then comes back under the type "none", which matches neither
        // "error" nor "response", and the failing check prints the raw body.
        auto envelope = json::parse(r.body, nullptr, false);
        return envelope.is_object() ? envelope["result"] : json{{"type", "none"}, {"body", r.body}};
    }
};

TEST_F(OutsideBounds, ACallToAHostThatNeverAnswersFailsInTimeAndTheNextOneWorks) {
    // This route is never made to hang: the first case shows that one silent platform fails the
    // whole unified search even though the other answers.
    curseforge.route(
        "GET", "/v1/mods/search", FakeResponse::json(R"({"data":[],"pagination":{"index":0,"pageSize":0,"resultCount":0,"totalCount":0}})"));
    auto mr_search = modrinth.route("GET", "/v2/search", FakeResponse::json(platform_fixture_text("modrinth/search.json")));
    auto mr_project =
        modrinth.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(platform_fixture_text("modrinth/project.json")));
    auto manifest = meta.route("GET", "/meta/minecraft/v2/manifest.json",
                               FakeResponse::json(R"({"latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
                   {"id": "1.20.1", "type": "release", "url": "u", "time": "2023-06-12T13:25:51+00:00",
                    "releaseTime": "2023-06-12T13:25:51+00:00", "sha1": "s", "complianceLevel": 1}]})"));
    auto validate = product.route("GET", "/v1/instance-share/share/CODE/validate", FakeResponse::with_status(204));
    // No route handle is kept for this fake; the cases heal it by calling azul.serve() again, as
    // SetUp did.
    auto hang_azul = [this](const std::string& path) {
        azul.server.route("GET", path, FakeResponse::json("[]")).fault(FakeFault::Hang);
    };

    // The id is that of the package registered in SetUp, so the repeated call after healing has a
    // real archive to install.
    const json setup = {{"os", "linux"}, {"arch", "x64"}, {"vendor", "azul"}, {"id", "u17"}};
    // The closures capture the route handles by reference, which holds because the table is used
    // only within this test body.
    struct Case {
        const char* name;
        std::function<void()> hang;
        std::function<void()> heal;
        const char* method;
        const char* key;
        json input;
    } cases[] = {
        {"unified search, one platform silent", [&] { mr_search.fault(FakeFault::Hang); }, [&] { mr_search.heal(); },
         "GET", "modplatforms.unifiedSearch", json::object()},
        {"one platform's own procedure", [&] { mr_project.fault(FakeFault::Hang); }, [&] { mr_project.heal(); }, "GET",
         "modplatforms.modrinth.getProject", "P7dR8mSH"},
        {"the Java vendor's catalogue", [&] { hang_azul("/metadata/v1/zulu/packages/"); }, [&] { azul.serve(); },
         "GET", "java.getManagedVersionsByVendor", "azul"},
        {"the Java vendor's package details", [&] { hang_azul("/metadata/v1/zulu/packages/u17"); },
         [&] { azul.serve(); }, "POST", "java.setupManagedJava", setup},
        {"the version metadata", [&] { manifest.fault(FakeFault::Hang); }, [&] { manifest.heal(); }, "GET",
         "mc.getMinecraftVersions", nullptr},
        {"the product's share service", [&] { validate.fault(FakeFault::Hang); }, [&] { validate.heal(); }, "GET",
         "instance.validateShareCode", "CODE"},
    };
    // All cases share one service process, so something left locked by an earlier case can also
    // show up in a later one.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hang();
        const auto start = std::chrono::steady_clock::now();
        const json failed = call(c.method, c.key, c.input);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
        // This has to stop the test on a mismatch, because the next check reads data.message,
        // which only an error answer is expected to have.
        ASSERT_EQ(failed["type"], "error") << failed.dump();
        EXPECT_TRUE(reads_as_time_out(failed["data"]["message"].get<std::string>())) << failed.dump();
        c.heal();
        // The very same call is repeated, so the only difference from the failed one is that the
        // host answers again.
        const json next = call(c.method, c.key, c.input);
        EXPECT_EQ(next["type"], "response") << next.dump();
    }
    // Both platforms were asked by the unified search, the silent one within its bound.
    EXPECT_GE(curseforge.requests_to("/v1/mods/search").size(), 2u);
}

// The import by share code streams its pack from the storage: a storage that
// stops sending fails the import at the stall limit, with an error event.
TEST_F(OutsideBounds, AStalledShareDownloadEndsTheImportWithAnError) {
    // The answer's plain text is the address the service downloads from next, which leads it to
    // the storage fake.
    product.route("POST", "/v1/instance-share/presigned-download-url", FakeResponse::text(storage.url("/pack")));
    auto pack = storage.route("GET", "/pack", FakeResponse::text("unused"));
    pack.fault(FakeFault::Hang);
    // A raw connection is used because the answer is a stream of events; with "Connection: close"
    // the end of the connection marks its end.
    RawClient client(svc->port());
    client.send("GET /instance/importShareInstance?shareCode=SLOW HTTP/1.1\r\nHost: a\r\nConnection: close\r\n"
                "x-api-token: " + svc->token() + "\r\n\r\n");
    const auto start = std::chrono::steady_clock::now();
    // The wait is longer than kPromptly on purpose: an import ending after 20 s still yields its
    // body and fails the timing check, rather than looking like one that never ended.
    auto body = client.until_closed(30s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
    ASSERT_TRUE(body);
    EXPECT_NE(body->find("event: error\n"), std::string::npos) << *body;
    EXPECT_TRUE(reads_as_time_out(*body)) << *body;
    // Exactly one request means the stalled download was not tried again.
    EXPECT_EQ(storage.requests_to("/pack").size(), 1u);
}

}  // namespace
}  // namespace tarnel::testing

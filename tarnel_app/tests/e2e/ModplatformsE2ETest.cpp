// The mod-platform procedures through the real binary, against loopback fakes
// of both platforms: every key answers, and a unified search reaches both.

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using testkit::FakeResponse;

std::string platform_fixture(const std::string& relative) {
    return testkit::read_source_file("tarnel_platforms/tests/fixtures/" + relative);
}

// The "result" member of the answer to `procedure` with `input`.
nlohmann::ordered_json call(const ServiceProcess& svc, const std::string& procedure, const std::string& input) {
    // JSON input holds quotes, braces and spaces that can't stand raw in a query string, so it is
    // percent-encoded. Each call goes in as a GET, even those the service passes on as a POST.
    auto r = svc.request("GET", "/rspc/modplatforms." + procedure + "?input=" + text::percent_encode(input));
    // The HTTP status is 200 for failed procedures too; the failure shows only in the result's
    // "type" and "code". EXPECT is used because ASSERT can't return from a function that has a
    // value.
    EXPECT_EQ(r.status, 200u) << procedure << ": " << r.body;
    // With exceptions off, a body that isn't JSON parses to a discarded value, which is returned
    // as it is.
    auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
    return body.is_object() ? body["result"] : body;
}

TEST(ModplatformsE2E, EveryKeyAnswersThroughTheService) {
    testkit::FakeHttpServer curseforge("127.0.0.2"), modrinth("127.0.0.3");
    // The search answer is a list, but the fixture holds a single mod, so its "data" object is cut
    // out and wrapped in an array.
    curseforge.route("GET", "/v1/mods/search", FakeResponse::json(R"({"data":[)" + [] {
        const std::string text = platform_fixture("curseforge/mod.json");
        const auto start = text.find('{', text.find("\"data\""));
        // The last brace closes the outer object and the one before it closes "data". For {"data":
        // {"id":1}} the cut runs from 9 to 16, giving {"id":1}. It holds only while no other brace
        // follows the end of "data".
        const auto end = text.rfind('}', text.rfind('}') - 1);
        return text.substr(start, end + 1 - start);
    }() + R"(],"pagination":{"index":0,"pageSize":1,"resultCount":1,"totalCount":1}})"));
    // Answers the GET paths without a route of their own. The checks below need exact routes to
    // win over it, whether registered before it (search) or after it (description).
    curseforge.route_prefix("GET", "/v1/", FakeResponse::json(R"({"data":[]})"));
    curseforge.route("GET", "/v1/mods/1", FakeResponse::json(platform_fixture("curseforge/mod.json")));
    // The script element must be gone, content included, from the description checked below.
    curseforge.route("GET", "/v1/mods/1/description", FakeResponse::json(R"({"data":"<p>d<script>x()</script></p>"})"));
    curseforge.route("GET", "/v1/mods/1/files/2/changelog", FakeResponse::json(R"({"data":"c"})"));
    // This upstream 404 is what makes the getModFile case fail, with code 500 in the service's
    // answer.
    curseforge.route("GET", "/v1/mods/1/files/2", FakeResponse::with_status(404));
    curseforge.route("POST", "/v1/mods", FakeResponse::json(R"({"data":[]})"));
    curseforge.route("POST", "/v1/mods/files", FakeResponse::json(R"({"data":[]})"));
    modrinth.route("GET", "/v2/search", FakeResponse::json(platform_fixture("modrinth/search.json")));
    modrinth.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(platform_fixture("modrinth/project.json")));
    modrinth.route("GET", "/v2/tag/category", FakeResponse::json(platform_fixture("modrinth/categories.json")));
    // An empty list suits the calls that return lists; getVersion, which wants one object, is
    // expected to fail on it.
    modrinth.route_prefix("GET", "/v2/", FakeResponse::json("[]"));

    TempDir dir;
    // The fakes come first because their addresses go into the environment. Being declared
    // earlier, they and the folder also outlive the service.
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")},
                                            {"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")},
                                            {"TARNEL_CURSEFORGE_API_KEY", "e2e-key"}}});

    const struct {
        const char* key;
        const char* input;
        // Whether the result's type is "response" or "error".
        bool ok;
    } cases[] = {
        {"curseforge.search", R"({"query":{"gameId":432}})", true},
        {"curseforge.getMod", R"({"modId":1})", true},
        {"curseforge.getMods", R"({"body":{"modIds":[1]}})", true},
        {"curseforge.getModDescription", R"({"modId":1})", true},
        {"curseforge.getModFile", "[1,2]", false},
        {"curseforge.getModFiles", R"({"modId":1,"query":{}})", true},
        {"curseforge.getFiles", R"({"body":{"fileIds":[2]}})", true},
        {"curseforge.getModFileChangelog", R"({"modId":1,"fileId":2})", true},
        {"modrinth.search", "{}", true},
        {"modrinth.getProject", R"("P7dR8mSH")", true},
        {"modrinth.getProjects", R"(["P7dR8mSH"])", true},
        {"modrinth.getProjectVersions", R"({"project_id":"P7dR8mSH"})", true},
        {"modrinth.getVersion", R"("v1")", false},
        {"modrinth.getVersions", "[]", true},
        {"modrinth.getProjectTeam", R"("P7dR8mSH")", true},
        {"modrinth.getTeam", R"("T")", true},
        {"unifiedSearch", "{}", true},
        {"unifiedGetProject", R"({"type":"modrinth","value":"P7dR8mSH"})", true},
        {"unifiedGetProjectsByIds", R"({"curseforgeIds":[],"slugs":[],"modrinthOnlyIds":[],"curseforgeOnlySlugs":[]})", true},
        {"getUnifiedModloaders", "null", true},
        {"unifiedSearchProjectType", "null", true},
        {"getUnifiedCategories", "null", true},
    };
    for (const auto& c : cases) {
        const auto result = call(svc, c.key, c.input);
        EXPECT_EQ(result["type"], c.ok ? "response" : "error") << c.key << ": " << result.dump();
        if (!c.ok) {
            EXPECT_EQ(result["data"]["code"], 500) << c.key;
            // The message names the full procedure, for example "endpoint
            // modplatforms.modrinth.getVersion".
            EXPECT_NE(result["data"]["message"].get<std::string>().find(std::string("endpoint modplatforms.") + c.key),
                      std::string::npos)
                << result.dump();
        }
    }

    // The value is copied out before the temporary answer is destroyed. Its own "data" member is
    // the list of hits.
    const auto search = call(svc, "unifiedSearch", "{}")["data"];
    // Stops here on a short list, since indexing a const array past its end is undefined.
    ASSERT_GE(search["data"].size(), 2u) << search.dump();
    EXPECT_EQ(search["data"][0]["platform"], "curseforge");
    EXPECT_EQ(search["data"][1]["platform"], "modrinth");
    // Null even though the curseforge fake reports a pagination of its own.
    EXPECT_TRUE(search["pagination"].is_null());
    EXPECT_EQ(call(svc, "curseforge.getModDescription", R"({"modId":1})")["data"]["data"], "<p>d</p>");
    EXPECT_EQ(call(svc, "getUnifiedModloaders", "null")["data"].size(), 24u);
    // A procedure without input takes null; an empty object is refused with 400.
    EXPECT_EQ(call(svc, "getUnifiedModloaders", "{}")["data"]["code"], 400);
    EXPECT_EQ(call(svc, "unknownKey", "null")["data"]["code"], 404);
    const auto requests = curseforge.requests_to("/v1/mods/search");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].header("x-api-key"), "e2e-key");
}

}  // namespace
}  // namespace tarnel::testing

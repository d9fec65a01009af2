/*
 * Runs the Modrinth client against a fake local server and compares the request that arrives, down
 * to its percent-encoding, with the expected one, along with a fact from the decoded answer. The
 * fixture registers captured answers for the routes, and single tests replace or add routes to try
 * caching, unusual ids and failures. Each call is driven to its end by run before the server's log
 * is read, and the log is cleared where a test counts requests afresh.
 */
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"

#include <functional>

#include "tarnel_app/error/RequestError.hpp"
#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"

namespace tarnel::modplatforms::test {
namespace {

using testkit::FakeResponse;
using namespace platforms::modrinth;

// The first version of the captured version list.
std::string version_json() {
    // The cut follows the layout of the captured text: it ends at the first closing brace indented
    // by two spaces and followed by a comma. Adding 4 to the position of the line break keeps the
    // break, two spaces and the brace. The capture must therefore hold at least two versions in
    // this layout.
    const std::string list = fixture("modrinth/versions.json");
    const auto start = list.find('{');
    const auto end = list.find("\n  },\n", start);
    return list.substr(start, end + 4 - start);
}

std::string teams_json() {
    // An empty team sits between two filled ones, so a client that dropped it or changed the order
    // would be noticed.
    const std::string team = fixture("modrinth/team.json");
    return "[" + team + ",[]," + team + "]";
}

class ModrinthTest : public PlatformFixture {
protected:
    // The routes name paths without a query string, so one route serves a call whatever its
    // parameters; the tests check the parameters through the recorded target.
    void SetUp() override {
        PlatformFixture::SetUp();
        modrinth_.route("GET", "/v2/tag/category", FakeResponse::json(fixture("modrinth/categories.json")));
        modrinth_.route("GET", "/v2/search", FakeResponse::json(fixture("modrinth/search.json")));
        modrinth_.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(fixture("modrinth/project.json")));
        modrinth_.route("GET", "/v2/project/P7dR8mSH/version", FakeResponse::json(fixture("modrinth/versions.json")));
        modrinth_.route("GET", "/v2/projects", FakeResponse::json("[" + fixture("modrinth/project.json") + "]"));
        modrinth_.route("GET", "/v2/version/Xc1v4Bnd", FakeResponse::json(version_json()));
        modrinth_.route("GET", "/v2/versions", FakeResponse::json(fixture("modrinth/versions.json")));
        modrinth_.route("POST", "/v2/version_files", FakeResponse::json(fixture("modrinth/version_files.json")));
        modrinth_.route("GET", "/v2/team/BZoBsPo6/members", FakeResponse::json(fixture("modrinth/team.json")));
        modrinth_.route("GET", "/v2/teams", FakeResponse::json(teams_json()));
        modrinth_.route("GET", "/v2/project/P7dR8mSH/members", FakeResponse::json(fixture("modrinth/team.json")));
    }
};

// Walks a table with one call per operation. Unlike a separate list of results, the expected fact
// stands in the case itself, so cases can be moved freely.
TEST_F(ModrinthTest, RequestsAndAnswers) {
    const auto& mr = modrinth();
    struct Case {
        std::string name, method, target, body;
        bool batch;  // asked past the response cache
        std::function<Result<std::string>()> call;
        std::string fact;
    };
    const std::vector<Case> cases = {
        {"categories", "GET", "/v2/tag/category", "", false,
         [&]() -> Result<std::string> { return TRY(run(mr.get_categories())).at(0).name; }, "adventure"},
        {"search", "GET", "/v2/search?query=lantern&facets=%5B%5B%22categories%3Afabric%22%5D%5D&index=downloads&limit=10",
         "", false,
         [&]() -> Result<std::string> {
             // The facets are a JSON array of arrays in the query: [["categories:fabric"]] is sent
             // as %5B%5B%22categories%3Afabric%22%5D%5D.
             ProjectSearchParameters p;
             p.query = "lantern";
             p.facets = SearchFacetAnd{{SearchFacet{SearchFacetKind::Category, "fabric"}}};
             p.index = SearchIndex::Downloads;
             p.limit = 10;
             return std::to_string(TRY(run(mr.search(p))).total_hits);
         },
         "2"},
        {"project", "GET", "/v2/project/P7dR8mSH", "", false,
         [&]() -> Result<std::string> { return TRY(run(mr.get_project({"P7dR8mSH"}))).slug; }, "lantern-lib"},
        {"project versions", "GET",
         "/v2/project/P7dR8mSH/version?project_id=P7dR8mSH&game_versions=%5B%5D&loaders=%5B%22fabric%22%5D", "", false,
         [&]() -> Result<std::string> {
             // Tells an empty list from an unset one: the empty game_versions is sent as []
             // (%5B%5D), while the last two filters, left unset, do not appear in the target.
             ProjectVersionsFilters f{"P7dR8mSH", std::vector<std::string>{}, std::vector<std::string>{"fabric"}, {}, {}};
             return TRY(run(mr.get_project_versions(f))).at(1).version_number;
         },
         "2.0.0-beta.3"},
        {"projects", "GET", "/v2/projects?ids=%5B%22P7dR8mSH%22%5D", "", true,
         [&]() -> Result<std::string> { return TRY(run(mr.get_projects({{"P7dR8mSH"}}))).at(0).id; }, "P7dR8mSH"},
        {"version", "GET", "/v2/version/Xc1v4Bnd", "", false,
         [&]() -> Result<std::string> { return TRY(run(mr.get_version({"Xc1v4Bnd"}))).files.at(0).filename; },
         "lantern-lib-2.1.0.jar"},
        {"versions", "GET", "/v2/versions?ids=%5B%22Xc1v4Bnd%22%2C%229sA0m2Ld%22%5D", "", true,
         [&]() -> Result<std::string> { return std::to_string(TRY(run(mr.get_versions({{"Xc1v4Bnd", "9sA0m2Ld"}}))).size()); },
         "2"},
        {"by hash", "POST", "/v2/version_files",
         R"({"hashes":["b0a1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9"],"algorithm":"sha1"})", false,
         [&]() -> Result<std::string> {
             // The answer is a map, so the version found is read from its first entry.
             auto found = TRY(run(mr.get_versions_from_hash({{"b0a1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9"}, HashAlgorithm::Sha1})));
             return found.begin()->second.id;
         },
         "Xc1v4Bnd"},
        {"team", "GET", "/v2/team/BZoBsPo6/members", "", false,
         [&]() -> Result<std::string> { return std::to_string(TRY(run(mr.get_team({"BZoBsPo6"}))).members.size()); }, "1"},
        {"teams", "GET", "/v2/teams?ids=%5B%22a%22%2C%22b%22%2C%22c%22%5D", "", true,
         [&]() -> Result<std::string> {
             // Joins the member counts of the three teams into one text: "101" means one member,
             // none and one, in the order of the answer.
             std::string sizes;
             for (const auto& t : TRY(run(mr.get_teams({{"a", "b", "c"}})))) sizes += std::to_string(t.members.size());
             return sizes;
         },
         "101"},
        {"project team", "GET", "/v2/project/P7dR8mSH/members", "", false,
         [&]() -> Result<std::string> { return TRY(run(mr.get_project_team({"P7dR8mSH"}))).members.at(0).role; }, "Owner"},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty log, so exactly one recorded request proves that the call
        // was neither repeated nor split.
        modrinth_.clear_requests();
        auto fact = c.call();
        ASSERT_TRUE(fact.ok()) << c.name << ": " << fact.error().display_chain();
        EXPECT_EQ(*fact, c.fact) << c.name;
        const auto sent = modrinth_.requests();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].method, c.method) << c.name;
        EXPECT_EQ(sent[0].target, c.target) << c.name;
        EXPECT_EQ(sent[0].body, c.body) << c.name;
        EXPECT_EQ(sent[0].header("content-type"), "application/json") << c.name;
        EXPECT_EQ(sent[0].header("accept"), "application/json") << c.name;
        // The key belongs to the CurseForge host only; the cache's marker never leaves the process.
        EXPECT_FALSE(sent[0].header("x-api-key")) << c.name;
        EXPECT_FALSE(sent[0].header("avoid-caching")) << c.name;
    }
    // Checked after all cases: none of the Modrinth calls went to the other server.
    EXPECT_EQ(curseforge_.request_count(), 0u);
}

// Sends the same batch read and single read twice, with answers that may both be cached for ten
// minutes. Only the marker set by the client can make the counts differ.
TEST_F(ModrinthTest, BatchReadsBypassTheCache) {
    const auto& mr = modrinth();
    modrinth_.route("GET", "/v2/projects",
                    FakeResponse::json("[" + fixture("modrinth/project.json") + "]").header("cache-control", "max-age=600"));
    modrinth_.route("GET", "/v2/project/P7dR8mSH",
                    FakeResponse::json(fixture("modrinth/project.json")).header("cache-control", "max-age=600"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(run(mr.get_projects({{"P7dR8mSH"}})).ok());
        ASSERT_TRUE(run(mr.get_project({"P7dR8mSH"})).ok());
    }
    // The batch read reaches the server in both rounds, the single read only in the first.
    EXPECT_EQ(modrinth_.requests_to("/v2/projects").size(), 2u);
    EXPECT_EQ(modrinth_.requests_to("/v2/project/P7dR8mSH").size(), 1u);

    // An empty id list is still asked, as an empty JSON array.
    modrinth_.route("GET", "/v2/projects", FakeResponse::json("[]"));
    // The log still holds the earlier batch reads, and the check below takes its first entry, so
    // it is emptied before the call.
    modrinth_.clear_requests();
    auto none = run(mr.get_projects({}));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(modrinth_.requests().at(0).target, "/v2/projects?ids=%5B%5D");
}

// Ids with characters that have a meaning in an address must arrive as one escaped path segment
// and not change the path, start a query or be cut off as a fragment.
TEST_F(ModrinthTest, IdsStayInTheirSegment) {
    const auto& mr = modrinth();
    // One prefix route answers whatever path arrives, so the recorded target can be compared even
    // if the escaping goes wrong.
    modrinth_.route_prefix("GET", "/v2/", FakeResponse::with_status(404));
    // The dots are escaped too, since a bare ".." segment would be resolved away and lead out of
    // project/. In "50% off" the percent sign itself becomes %25, so it cannot be read as the
    // start of an escape.
    const struct {
        std::string id, target;
    } cases[] = {
        {"a/b?c#d", "/v2/project/a%2Fb%3Fc%23d"},
        {"..", "/v2/project/%2E%2E"},
        {".", "/v2/project/%2E"},
        {"50% off", "/v2/project/50%25%20off"},
    };
    for (const auto& c : cases) {
        modrinth_.clear_requests();
        // The call fails because of the 404 route; what counts here is the target that was sent.
        EXPECT_FALSE(run(mr.get_project({c.id})).ok());
        ASSERT_EQ(modrinth_.request_count(), 1u) << c.id;
        EXPECT_EQ(modrinth_.requests()[0].target, c.target) << c.id;
    }
}

// Separates an error status from an answer that arrives but does not decode.
TEST_F(ModrinthTest, FailedAnswers) {
    const auto& mr = modrinth();
    // The body is not JSON on purpose: the status must decide first, so the error is not marked as
    // malformed although decoding this text would fail.
    modrinth_.route("GET", "/v2/project/gone", FakeResponse::with_status(404, "not json"));
    modrinth_.route("GET", "/v2/project/odd", FakeResponse::json(R"({"slug":"s"})"));
    // Swaps the 9 characters of "release", quotes included, for a value outside the known set. If
    // the capture no longer held that text, find would give npos and replace would throw.
    modrinth_.route("GET", "/v2/version/snap", FakeResponse::json(
        std::string(version_json()).replace(version_json().find("\"release\""), 9, "\"snapshot\"")));

    auto gone = run(mr.get_project({"gone"}));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().display(),
              "request error for " + modrinth_.url("/v2/project/gone") + ": unexpected status received: 404 Not Found: details: None");
    EXPECT_FALSE(gone.error().find<RequestError>()->is_malformed());

    auto odd = run(mr.get_project({"odd"}));
    ASSERT_FALSE(odd.ok());
    EXPECT_TRUE(odd.error().find<RequestError>()->is_malformed());
    EXPECT_NE(odd.error().display().find("missing field `title`"), std::string::npos) << odd.error().display();

    // One unknown value makes the whole version fail to decode; it is not replaced by a default.
    auto snapshot = run(mr.get_version({"snap"}));
    ASSERT_FALSE(snapshot.ok());
    EXPECT_NE(snapshot.error().display().find("unknown variant `snapshot`"), std::string::npos);
}

}  // namespace
}  // namespace tarnel::modplatforms::test

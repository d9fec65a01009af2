// The mod-platform procedures run through their router entries against
// loopback fakes of both platforms that record what they are asked.
#include "tarnel_app/api/modplatforms/modplatforms.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::modplatforms::test {
namespace {

using testkit::FakeResponse;

// Cuts a single mod object out of the captured answer and gives it a new id and slug, so that a
// test can serve several distinct rows. The result has no "data" envelope around it; callers add
// their own.
std::string mod_json(int id, const std::string& slug) {
    std::string text = fixture("curseforge/mod.json");
    // The search for the brace starts at "data", so the cut begins at the mod and not at the outer
    // object. For {"data":{"id":1} } the next line drops the outer closing brace and the one after
    // it trims what follows the mod's own, leaving {"id":1}. This relies on "data" being the last
    // member of the fixture.
    const auto start = text.find('{', text.find("\"data\""));
    std::string mod = text.substr(start, text.rfind('}') - start);
    mod = mod.substr(0, mod.rfind('}') + 1);
    auto replace = [&](std::string_view from, const std::string& to) {
        // Only the first match is changed, and a text that is not found leaves the mod as it was
        // without any failure. If the fixture's spacing or values change, the rows would all keep
        // the captured id and slug.
        if (auto at = mod.find(from); at != std::string::npos) mod.replace(at, from.size(), to);
    };
    replace("\"id\": 715572", "\"id\": " + std::to_string(id));
    replace("\"slug\": \"lantern-hollow\"", "\"slug\": \"" + slug + "\"");
    return mod;
}

// Does the same for a project. The fixture is the bare project without an envelope, so nothing has
// to be cut before the id and slug are swapped.
std::string project_json(const std::string& id, const std::string& slug) {
    std::string text = fixture("modrinth/project.json");
    auto replace = [&](std::string_view from, const std::string& to) {
        if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("\"id\": \"P7dR8mSH\"", "\"id\": \"" + id + "\"");
    replace("\"slug\": \"lantern-lib\"", "\"slug\": \"" + slug + "\"");
    return text;
}

// The fakes and the application state come from PlatformFixture. gtest builds a new fixture object
// for each test, so routes and recorded requests set up in one test are not seen in the next.
class ModplatformsProcedures : public PlatformFixture {
protected:
    // Members are initialised after the base class, so the variable is set once the
    // PlatformFixture constructor has finished and before the test body starts.
    testkit::ScopedEnv site_{"TARNEL_MODRINTH_SITE", "https://site.example/"};  // read when the state is built

    // The outcome of calling `key` (without the module prefix) with `input`.
    rpc::CallOutcome call(const std::string& key, const std::string& input) {
        // The input is JSON text, so a bare string argument carries its own quotes, as in
        // "\"P1\"", and a procedure without arguments is called with "null".
        auto json = serde::parse_json(input);
        EXPECT_TRUE(json.ok()) << input;
        // The lookup is by kind as well as by name, so a procedure registered under another kind
        // is not found here.
        const rpc::Procedure* proc = router_.find(rpc::ProcedureKind::Query, "modplatforms." + key);
        EXPECT_NE(proc, nullptr) << key;
        // The ASSERT macros need a function returning void, so this one records the failure with
        // EXPECT and then returns a failed outcome instead of calling through a null pointer.
        if (!proc) return rpc::CallOutcome::failure(rpc::RpcError::not_found(key));
        return run(proc->handler(app_, *json));
    }
    // For calls that must succeed. A failed outcome is recorded with the platform's message and
    // yields a null Json, since its text is not a result to parse.
    Json ok(const std::string& key, const std::string& input) {
        auto outcome = call(key, input);
        EXPECT_TRUE(outcome.ok) << key << " " << input << ": " << outcome.error.message;
        return outcome.ok ? Json::parse(outcome.text) : Json();
    }

    // Merged under its prefix as the service does, so failures name the full key.
    static rpc::RouterBuilder mounted() {
        rpc::RouterBuilder root;
        root.merge("modplatforms.", api::modplatforms::mount());
        return root;
    }
    // Each test gets a router of its own, built by the static function above while the fixture is
    // constructed.
    rpc::RouterBuilder router_ = mounted();
};

TEST_F(ModplatformsProcedures, AllKeysAreQueries) {
    const char* keys[] = {"curseforge.search", "curseforge.getMod", "curseforge.getMods", "curseforge.getModDescription",
                          "curseforge.getModFile", "curseforge.getModFiles", "curseforge.getFiles",
                          "curseforge.getModFileChangelog", "modrinth.search", "modrinth.getProject", "modrinth.getProjects",
                          "modrinth.getProjectVersions", "modrinth.getVersion", "modrinth.getVersions",
                          "modrinth.getProjectTeam", "modrinth.getTeam", "unifiedSearch", "unifiedGetProject",
                          "unifiedGetProjectsByIds", "getUnifiedModloaders", "unifiedSearchProjectType",
                          "getUnifiedCategories"};
    // Equal size together with the lookup of each name below pins the exact set: a key added to
    // the router without being listed here fails the size check, and a renamed one fails the
    // lookup.
    EXPECT_EQ(router_.store(rpc::ProcedureKind::Query).size(), std::size(keys));
    for (const char* key : keys)
        EXPECT_NE(router_.find(rpc::ProcedureKind::Query, "modplatforms." + std::string(key)), nullptr) << key;
    // A procedure registered as a mutation would be missing from the query store and also show up
    // here.
    EXPECT_TRUE(router_.store(rpc::ProcedureKind::Mutation).empty());

    // A procedure without arguments accepts only null. Values that look empty, such as {}, 0 and
    // [], are refused with 400 and a fixed message that does not say what was wrong.
    for (const char* input : {"{}", "0", "[]"}) {
        auto refused = call("getUnifiedModloaders", input);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error.code, 400);
        EXPECT_EQ(refused.error.message, "error deserializing procedure arguments");
    }
    // The eight entries are the search types whose names and order the FixedLists test pins.
    EXPECT_EQ(ok("unifiedSearchProjectType", "null").size(), 8u);
    // No request has been cleared in this test, so the zero covers each call above: these lists
    // are answered without asking a platform.
    EXPECT_EQ(curseforge_.request_count() + modrinth_.request_count(), 0u);
}

// Each table row makes one call and compares the one request it caused. The fakes give empty
// answers that still decode, so a row fails on what was sent and not on what came back.
TEST_F(ModplatformsProcedures, PlatformRequests) {
    curseforge_.route_prefix("GET", "/v1/", FakeResponse::json(R"({"data":[]})"));
    curseforge_.route("POST", "/v1/mods", FakeResponse::json(R"({"data":[]})"));
    curseforge_.route("POST", "/v1/mods/files", FakeResponse::json(R"({"data":[]})"));
    // A search answers an object with hits and counts, while the other Modrinth reads in the table
    // expect a list, so the two need separate answers.
    modrinth_.route("GET", "/v2/search", FakeResponse::json(R"({"hits":[],"offset":0,"limit":10,"total_hits":0})"));
    modrinth_.route_prefix("GET", "/v2/", FakeResponse::json("[]"));
    // Rows cover the translation from UI names to platform numbers: "totalDownloads" becomes
    // sortField=6, "descending" becomes desc, and ["neoforge","unknown"] becomes [6,0], sent as
    // %5B6%2C0%5D. {"other":70000} is sent as the plain number.
    const struct {
        const char* key;
        // Parameters follow a fixed order whatever the order of the input: sortField is given
        // before sortOrder in the second row but sent after it. Fields left out add no parameter.
        const char* input;
        const char* method;
        // Path and percent-encoded query are compared as one string. An empty list is still sent,
        // as %5B%5D, and repeated ids are kept. Facets are trimmed, so " versions:1.20.1 " loses
        // its spaces, and an empty group stays in place. The project id of getProjectVersions
        // appears in both the path and the query.
        const char* target;  // on the platform that answers
        // Empty for GET requests. For POST requests it is the exact JSON text, in which ids keep
        // their order and repeats, as [3,1,3] does.
        const char* body;
    } cases[] = {
        {"curseforge.search", R"({"query":{"gameId":432}})", "GET", "/v1/mods/search?gameId=432", ""},
        {"curseforge.search",
         R"({"query":{"gameId":1,"categoryIds":[],"sortField":"totalDownloads","sortOrder":"descending","classId":{"other":4471},"modLoaderTypes":["neoforge","unknown"]}})",
         "GET", "/v1/mods/search?gameId=1&categoryIds=%5B%5D&sortOrder=desc&sortField=6&classId=4471&modLoaderTypes=%5B6%2C0%5D", ""},
        {"curseforge.search", R"({"query":{"gameId":432,"classId":{"other":70000}}})", "GET",
         "/v1/mods/search?gameId=432&classId=70000", ""},
        {"curseforge.search", R"({"query":{"gameId":432,"categoryIds":[1,2,3,4,5,6,7,8,9,10]}})", "GET",
         "/v1/mods/search?gameId=432&categoryIds=%5B1%2C2%2C3%2C4%2C5%2C6%2C7%2C8%2C9%2C10%5D", ""},
        {"curseforge.getMods", R"({"body":{"modIds":[3,1,3]}})", "POST", "/v1/mods", R"({"modIds":[3,1,3]})"},
        {"curseforge.getModFiles", R"({"modId":7,"query":{}})", "GET", "/v1/mods/7/files", ""},
        {"curseforge.getModFiles", R"({"modId":7,"query":{"modLoaderType":"unknown","pageSize":5}})", "GET",
         "/v1/mods/7/files?modLoaderType=0&pageSize=5", ""},
        {"curseforge.getFiles", R"({"body":{"fileIds":[]}})", "POST", "/v1/mods/files", R"({"fileIds":[]})"},
        {"modrinth.search", "{}", "GET", "/v2/search", ""},
        {"modrinth.search", R"({"facets":[[" versions:1.20.1 "],[]],"index":"follows","offset":3})", "GET",
         "/v2/search?facets=%5B%5B%22versions%3A1.20.1%22%5D%2C%5B%5D%5D&index=follows&offset=3", ""},
        {"modrinth.getProjects", R"(["a","a"])", "GET", "/v2/projects?ids=%5B%22a%22%2C%22a%22%5D", ""},
        {"modrinth.getVersions", "[]", "GET", "/v2/versions?ids=%5B%5D", ""},
        {"modrinth.getProjectVersions", R"({"project_id":"AA","limit":2,"offset":1})", "GET",
         "/v2/project/AA/version?project_id=AA&offset=1&limit=2", ""},
        {"modrinth.getTeam", R"("T1")", "GET", "/v2/team/T1/members", ""},
        {"modrinth.getProjectTeam", R"("P1")", "GET", "/v2/project/P1/members", ""},
    };
    for (const auto& c : cases) {
        // Both logs are emptied for each row; otherwise the count below would include requests of
        // earlier rows.
        curseforge_.clear_requests();
        modrinth_.clear_requests();
        ok(c.key, c.input);
        // The table does not say which platform answers, so both logs are joined. A call that
        // asked both platforms, or asked one twice, would give more than one entry.
        auto requests = curseforge_.requests();
        for (auto& r : modrinth_.requests()) requests.push_back(r);
        // This has to stop the test, because the checks below index the first request.
        ASSERT_EQ(requests.size(), 1u) << c.key << " " << c.input;
        EXPECT_EQ(requests[0].method, c.method) << c.input;
        EXPECT_EQ(requests[0].target, c.target) << c.input;
        EXPECT_EQ(requests[0].body, c.body) << c.input;
    }

    // Eleven categories are refused before anything is sent.
    curseforge_.clear_requests();
    // One more than the ten ids accepted by the table row above, which marks the limit. The input
    // decodes without trouble, so the refusal comes from the procedure itself and has code 500
    // instead of 400.
    auto refused = call("curseforge.search", R"({"query":{"gameId":432,"categoryIds":[1,2,3,4,5,6,7,8,9,10,11]}})");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.code, 500);
    EXPECT_NE(refused.error.message.find("Cannot search for more than 10 categories at once"), std::string::npos);
    // The message names the full key with its "modplatforms." prefix, which is why the router is
    // built with the prefix already merged.
    EXPECT_NE(refused.error.message.find("endpoint modplatforms.curseforge.search"), std::string::npos)
        << refused.error.message;
    EXPECT_EQ(curseforge_.request_count(), 0u);
}

// Follows answers back to the caller. CurseForge results keep their data and pagination envelope,
// Modrinth results are passed on bare, and HTML from the platform is reduced to plain elements on
// the way.
TEST_F(ModplatformsProcedures, LookupsAndEnvelopes) {
    curseforge_.route("GET", "/v1/mods/715572", FakeResponse::json(fixture("curseforge/mod.json")));
    curseforge_.route("POST", "/v1/mods/files", FakeResponse::json(fixture("curseforge/files.json")));
    curseforge_.route("GET", "/v1/mods/1/description",
                      FakeResponse::json(R"({"data":"<p onclick=\"x()\">Hi<script>alert(1)</script></p>"})"));
    curseforge_.route("GET", "/v1/mods/1/files/2/changelog",
                      FakeResponse::json(R"({"data":"<a href=\"javascript:alert(1)\">fixed</a>","pagination":{"index":0,"pageSize":1,"resultCount":1,"totalCount":1}})"));
    modrinth_.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(fixture("modrinth/project.json")));

    // The unknown member "extra" is ignored instead of causing a refusal.
    const Json mod = ok("curseforge.getMod", R"({"modId":715572,"extra":true})");
    EXPECT_EQ(mod["data"]["slug"], "lantern-hollow");
    // An envelope without paging still has the key, with null as its value. The key is tested
    // first because reading a missing key from a const Json is not allowed.
    EXPECT_TRUE(mod.contains("pagination") && mod["pagination"].is_null());
    const Json files = ok("curseforge.getFiles", R"({"body":{"fileIds":[9,4101232]}})");
    ASSERT_TRUE(files["data"].is_array());
    EXPECT_FALSE(files["pagination"].is_null());
    // The onclick attribute goes but its element stays, while the script element goes together
    // with its content.
    EXPECT_EQ(ok("curseforge.getModDescription", R"({"modId":1})")["data"], "<p>Hi</p>");
    // Arguments can also be given by position: [1,2] is read as modId 1 and fileId 2, which leads
    // to the path routed above. The link keeps its text and loses its javascript: target.
    const Json changelog = ok("curseforge.getModFileChangelog", "[1,2]");
    EXPECT_EQ(changelog["data"], "<a>fixed</a>");
    EXPECT_EQ(changelog["pagination"]["pageSize"], 1);
    const Json project = ok("modrinth.getProject", R"("P7dR8mSH")");
    EXPECT_EQ(project["id"], "P7dR8mSH");
    EXPECT_FALSE(project.contains("data"));

    // No answer is routed for this version, so the call fails after its argument was accepted,
    // with code 500. The array in the last check is not a version id at all and is refused with
    // 400.
    auto failed = call("modrinth.getVersion", R"("nope")");
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.error.code, 500);
    EXPECT_NE(failed.error.message.find("endpoint modplatforms.modrinth.getVersion"), std::string::npos);
    EXPECT_EQ(call("modrinth.getVersion", R"(["nope"])").error.code, 400);
}

TEST_F(ModplatformsProcedures, UnifiedSearch) {
    // This route returns the same two rows whatever the query holds. The totalCount of 9 differs
    // from the row count, so a test can tell a pagination that was passed through from one that
    // was counted.
    curseforge_.route("GET", "/v1/mods/search",
                      FakeResponse::json(R"({"data":[)" + mod_json(1, "a") + "," + mod_json(2, "b") +
                                         R"(],"pagination":{"index":0,"pageSize":2,"resultCount":2,"totalCount":9}})"));
    modrinth_.route("GET", "/v2/search", FakeResponse::json(fixture("modrinth/search.json")));

    // Without searchApi both platforms are asked. Their pages are counted separately, so the joint
    // answer has null pagination.
    const Json joint = ok("unifiedSearch", "{}");
    EXPECT_TRUE(joint["pagination"].is_null());
    // Two CurseForge rows and at least one from Modrinth, enough for the indexes read below.
    ASSERT_GE(joint["data"].size(), 3u);
    // CurseForge rows come first and in the platform's order. Ids are written as strings on this
    // side, although the platform sends numbers.
    EXPECT_EQ(joint["data"][0]["id"], "1");
    EXPECT_EQ(joint["data"][1]["id"], "2");
    EXPECT_EQ(joint["data"][2]["platform"], "modrinth");
    // An empty request still sets a game id and sorts by downloads: sortField=6 is the number of
    // "totalDownloads" in the request table, and Modrinth gets the index "downloads".
    EXPECT_EQ(curseforge_.requests_to("/v1/mods/search").at(0).target, "/v1/mods/search?gameId=432&sortOrder=desc&sortField=6");
    EXPECT_EQ(modrinth_.requests_to("/v2/search").at(0).target, "/v2/search?index=downloads");

    const Json cf_only = ok("unifiedSearch", R"({"searchApi":"curseforge","environment":"client"})");
    // With a single platform its pagination is handed on unchanged.
    EXPECT_EQ(cf_only["pagination"], Json::parse(R"({"index":0,"pageSize":2,"resultCount":2,"totalCount":9})"));
    EXPECT_EQ(cf_only["data"].size(), 2u);

    // The log still holds the request of the joint search, and at(0) below must be the new one.
    modrinth_.clear_requests();
    const Json mr_only = ok("unifiedSearch", R"({"searchApi":"modrinth","index":40,"pageSize":20})");
    // The index is a row offset and not a page number: index 40 with pageSize 20 is sent as
    // offset=40 and limit=20.
    EXPECT_EQ(modrinth_.requests_to("/v2/search").at(0).target, "/v2/search?index=downloads&offset=40&limit=20");
    EXPECT_EQ(mr_only["pagination"]["resultCount"], mr_only["data"].size());

    // Eleven CurseForge categories: refused for CurseForge and for both; Modrinth drops them.
    const std::string eleven = R"("categories":[1,2,3,4,5,6,7,8,9,10,11])";
    // The empty string leaves searchApi out, which selects both platforms. The limit then applies
    // as well, and it is checked before CurseForge is asked.
    for (const char* api : {R"("searchApi":"curseforge",)", ""}) {
        curseforge_.clear_requests();
        auto refused = call("unifiedSearch", "{" + std::string(api) + eleven + "}");
        ASSERT_FALSE(refused.ok) << api;
        EXPECT_NE(refused.error.message.find("Cannot search for more than 10 categories at once"), std::string::npos);
        EXPECT_NE(refused.error.message.find("endpoint modplatforms.unifiedSearch"), std::string::npos);
        EXPECT_EQ(curseforge_.request_count(), 0u);
    }
    modrinth_.clear_requests();
    // Numeric categories belong to CurseForge. They add no facet to the Modrinth target, so their
    // count does not matter here.
    ok("unifiedSearch", R"({"searchApi":"modrinth",)" + eleven + "}");
    EXPECT_EQ(modrinth_.requests_to("/v2/search").at(0).target, "/v2/search?index=downloads");

    // One platform failing fails the joint search.
    modrinth_.route("GET", "/v2/search", FakeResponse::with_status(503));
    // The CurseForge route still answers, yet its rows are not returned as a partial result.
    auto failed = call("unifiedSearch", "{}");
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.error.code, 500);
}

// A unified project is put together from more than one read: the mod and its description on
// CurseForge, the project and its team members on Modrinth.
TEST_F(ModplatformsProcedures, UnifiedProject) {
    curseforge_.route("GET", "/v1/mods/715572", FakeResponse::json(fixture("curseforge/mod.json")));
    curseforge_.route("GET", "/v1/mods/715572/description",
                      FakeResponse::json(R"({"data":"<center><b>Pack</b></center><iframe src=\"https://x\"></iframe>"})"));
    // The values are the fixture's own, so the project is unchanged at this point. Only its body
    // is exchanged below.
    std::string project = project_json("P7dR8mSH", "lantern-lib");
    const std::string body = R"("body": "# Lantern Lib\n\nA library.")";
    // The fixture must contain this exact body, because replace throws when find has returned
    // npos.
    project.replace(project.find(body), body.size(),
                    R"("body": "<center>**Hi**</center>\n\n| a | b |\n|---|---|\n\n<img src=x onerror=alert(1)>")");
    modrinth_.route("GET", "/v2/project/lantern-lib", FakeResponse::json(project));
    // The caller passes only a slug, so the team id in this path has to come from the project
    // answer.
    modrinth_.route("GET", "/v2/team/BZoBsPo6/members", FakeResponse::json(fixture("modrinth/team.json")));

    const Json cf = ok("unifiedGetProject", R"({"type":"curseforge","value":715572})");
    ASSERT_TRUE(cf.is_object());
    // Json keeps the order in which keys were written, so begin() is the first key on the wire.
    EXPECT_EQ(cf.begin().key(), "fullDescriptionBody");
    EXPECT_EQ(cf.size(), 20u);
    // The iframe is dropped with its content, while center and b are kept.
    EXPECT_EQ(cf["fullDescriptionBody"], "<center><b>Pack</b></center>");
    EXPECT_EQ(cf["id"], "715572");

    const Json mr = ok("unifiedGetProject", R"({"value":"lantern-lib","type":"modrinth"})");
    EXPECT_EQ(mr["id"], "P7dR8mSH");
    // Markdown inside an HTML block stays literal, so **Hi** is not made bold. Pipe tables are not
    // rendered and end up as paragraph text, and the img element is removed.
    EXPECT_EQ(mr["fullDescriptionBody"],
              "<center>**Hi**</center>\n<p>| a | b |\n|---|---|</p>\n\n");
    // Accepted members only; a user without a display name is listed under the user name.
    EXPECT_EQ(mr["authors"],
              Json::parse(R"([{"name":"wickwright","avatarUrl":"https://avatars.githubusercontent.com/u/1?v=4"}])"));

    // A failing team read leaves the row without authors; a failing description fails the call.
    modrinth_.route("GET", "/v2/team/BZoBsPo6/members", FakeResponse::with_status(500));
    EXPECT_EQ(ok("unifiedGetProject", R"({"type":"modrinth","value":"lantern-lib"})")["authors"], Json::array());
    curseforge_.route("GET", "/v1/mods/715572/description", FakeResponse::with_status(404));
    auto failed = call("unifiedGetProject", R"({"type":"curseforge","value":715572})");
    ASSERT_FALSE(failed.ok);
    EXPECT_NE(failed.error.message.find("endpoint modplatforms.unifiedGetProject"), std::string::npos);
    // The type decides what the value must be: a number for CurseForge, so the same id in quotes
    // is refused while decoding.
    EXPECT_EQ(call("unifiedGetProject", R"({"type":"curseforge","value":"715572"})").error.code, 400);
}

TEST_F(ModplatformsProcedures, BatchLookupPhases) {
    // CurseForge knows 1 ("one") and 2 ("two"); Modrinth knows M1 ("em-one") and M2 ("two").
    curseforge_.route("POST", "/v1/mods", [](const testkit::RecordedRequest& r) {
        // Picks rows by looking for the digits 1 and 2 anywhere in the body. That only works for
        // the ids used here: [1,99] contains a 1 and no 2, so it gets the first mod alone and
        // nothing for 99.
        std::string data;
        if (r.body.find('1') != std::string::npos) data += mod_json(1, "one");
        if (r.body.find('2') != std::string::npos) data += (data.empty() ? "" : ",") + mod_json(2, "two");
        return FakeResponse::json("{\"data\":[" + data + "]}");
    });
    curseforge_.route("GET", "/v1/mods/search", [](const testkit::RecordedRequest& r) {
        if (r.query.find("slug=broken") != std::string::npos) return FakeResponse::with_status(500);
        // Both spellings find the mod, so the slug "ONE" can be resolved to a mod whose own slug
        // is "one".
        if (r.query.find("slug=ONE") != std::string::npos || r.query.find("slug=one") != std::string::npos)
            return FakeResponse::json("{\"data\":[" + mod_json(1, "one") + "]}");
        if (r.query.find("slug=two") != std::string::npos)
            return FakeResponse::json("{\"data\":[" + mod_json(2, "two") + "]}");
        return FakeResponse::json(R"({"data":[]})");
    });
    modrinth_.route("GET", "/v2/projects", [](const testkit::RecordedRequest& r) {
        // A request that names "broken" fails as a whole. M2 can therefore be among the rows below
        // only if "two" was also asked in a request without it.
        if (r.query.find("broken") != std::string::npos) return FakeResponse::with_status(500);
        std::string data;
        // Id and slug of the same project lead to one row, even when both are in the request.
        if (r.query.find("M1") != std::string::npos || r.query.find("em-one") != std::string::npos)
            data += project_json("M1", "em-one");
        if (r.query.find("two") != std::string::npos) data += (data.empty() ? "" : ",") + project_json("M2", "two");
        return FakeResponse::json("[" + data + "]");
    });

    // With four empty lists there is nothing to look up, so the answer is empty without a request.
    const Json none = ok("unifiedGetProjectsByIds",
                         R"({"curseforgeIds":[],"slugs":[],"modrinthOnlyIds":[],"curseforgeOnlySlugs":[]})");
    EXPECT_EQ(none, Json::parse(R"({"results":[],"errors":[]})"));
    EXPECT_EQ(curseforge_.request_count() + modrinth_.request_count(), 0u);

    // Mod 1 is named by id and by the slug "ONE", M1 by id and by slug, and "two" twice. Each is
    // listed once. The slug "two" exists on both platforms and gives a row for each of them.
    const Json all = ok("unifiedGetProjectsByIds",
                        R"({"curseforgeIds":[1,99],"curseforgeOnlySlugs":["ONE","missing","broken"],
                            "modrinthOnlyIds":["M1","em-one"],"slugs":["two","two","nowhere","broken"]})");
    std::vector<std::string> rows;
    for (const auto& r : all["results"]) rows.push_back(r["platform"].get<std::string>() + ":" + r["id"].get<std::string>());
    EXPECT_EQ(rows, (std::vector<std::string>{"curseforge:1", "modrinth:M1", "curseforge:2", "modrinth:M2"}));
    // Id 99 appears in none of the four messages: an id that is absent from a successful answer is
    // passed over silently.
    ASSERT_EQ(all["errors"].size(), 4u) << all["errors"].dump();
    EXPECT_EQ(all["errors"][0], "CurseForge slug 'missing' not found");
    // For CurseForge-only slugs a failed request is told apart from an unknown slug. For slugs
    // looked up on both platforms it is not, and "broken" is reported there as not found.
    EXPECT_TRUE(all["errors"][1].get<std::string>().starts_with("CurseForge slug 'broken' search error: "));
    EXPECT_EQ(all["errors"][2], "Slug 'nowhere' not found on either platform");
    EXPECT_EQ(all["errors"][3], "Slug 'broken' not found on either platform");

    // A failing id request names every id; the later phases still run.
    curseforge_.route("POST", "/v1/mods", FakeResponse::with_status(500));
    // All three ids go down with the one failed request, and each gets its own message so the
    // caller can match them. M1 comes from a later phase and is still returned.
    const Json failing = ok("unifiedGetProjectsByIds",
                            R"({"curseforgeIds":[5,6,7],"slugs":[],"modrinthOnlyIds":["M1"],"curseforgeOnlySlugs":[]})");
    ASSERT_EQ(failing["errors"].size(), 3u) << failing.dump();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(failing["errors"][i].get<std::string>().starts_with("CurseForge ID " + std::to_string(5 + i) +
                                                                       " not found: "));
    ASSERT_EQ(failing["results"].size(), 1u);
    EXPECT_EQ(failing["results"][0]["id"], "M1");
}

TEST_F(ModplatformsProcedures, UnifiedCategories) {
    curseforge_.route("GET", "/v1/categories", FakeResponse::json(fixture("curseforge/categories.json")));
    modrinth_.route("GET", "/v2/tag/category", FakeResponse::json(fixture("modrinth/categories.json")));
    const Json categories = ok("getUnifiedCategories", "null");
    // The order of the two platforms is part of the answer, so the first key is checked.
    EXPECT_EQ(categories.begin().key(), "modrinth");
    // CurseForge categories are keyed by their id as text, while the id inside the entry stays a
    // number.
    EXPECT_EQ(categories["curseforge"]["6"]["id"], 6);
    EXPECT_EQ(categories["modrinth"]["mod:adventure"]["icon"]["type"], "embedded");
    // Modrinth categories are keyed by project type and name, joined by a colon. The name is taken
    // over as it is, with its trailing dash, and a category without an icon has null there.
    EXPECT_TRUE(categories["modrinth"].contains("resourcePack:8x-"));
    EXPECT_TRUE(categories["modrinth"]["resourcePack:8x-"]["icon"].is_null());

    modrinth_.route("GET", "/v2/tag/category", FakeResponse::with_status(502));
    // As with the joint search, one failing platform fails the call, although the CurseForge
    // categories could still be read.
    EXPECT_FALSE(call("getUnifiedCategories", "null").ok);
}

}  // namespace
}  // namespace tarnel::modplatforms::test

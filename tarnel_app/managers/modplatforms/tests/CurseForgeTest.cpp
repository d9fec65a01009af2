/*
 * Runs the CurseForge client against a fake local server and checks both sides of each call: the
 * exact request that arrives and one fact from the decoded answer. The fixture registers a canned
 * answer for each route before a test starts, and single tests add or replace routes for failures
 * and caching. Calls are asynchronous and are driven to their end by run, after which the server's
 * request log can be read.
 */
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"

#include <functional>

#include "tarnel_app/error/RequestError.hpp"
#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"

namespace tarnel::modplatforms::test {
namespace {

using testkit::FakeResponse;
using namespace platforms::curseforge;

// An answer that is valid but holds no entries, for calls where the request matters more than the
// content.
constexpr std::string_view kEmptyList = R"({"data":[]})";

class CurseForgeTest : public PlatformFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, and the routes are then added to the server it shares with
        // the tests.
        PlatformFixture::SetUp();
        curseforge_.route("GET", "/v1/categories", FakeResponse::json(fixture("curseforge/categories.json")));
        curseforge_.route("GET", "/v1/mods/search", FakeResponse::json(std::string(kEmptyList)));
        curseforge_.route("GET", "/v1/mods/12", FakeResponse::json(fixture("curseforge/mod.json")));
        // Mods 12 and -3 get the same captured body, so the tests identify a call by its target
        // and not by the id in the answer.
        curseforge_.route("GET", "/v1/mods/-3", FakeResponse::json(fixture("curseforge/mod.json")));
        curseforge_.route("POST", "/v1/mods", FakeResponse::json(std::string(kEmptyList)));
        curseforge_.route("POST", "/v1/fingerprints", FakeResponse::json(fixture("curseforge/fingerprints.json")));
        // The quotes are escaped in the JSON, so the decoded description must hold plain ones.
        curseforge_.route("GET", "/v1/mods/1/description", FakeResponse::json(R"({"data":"<p>A \"pack\"</p>"})"));
        curseforge_.route("GET", "/v1/mods/1/files/2",
                          FakeResponse::json(R"({"data":)" + file_json() + "}"));
        curseforge_.route("GET", "/v1/mods/1/files", FakeResponse::json(fixture("curseforge/files.json")));
        curseforge_.route("POST", "/v1/mods/files", FakeResponse::json(std::string(kEmptyList)));
        curseforge_.route("GET", "/v1/mods/1/files/2/changelog", FakeResponse::json(R"({"data":"fixed"})"));
    }

    // The first file of the captured file list.
    static std::string file_json() {
        // Cuts one object out of the captured text by its layout: from the first brace after
        // "data" to the first closing brace indented by four spaces. The end marker starts at the
        // line break, so 6 more characters (break, four spaces, brace) keep the brace and drop the
        // comma. Reformatting the fixture, or leaving it with a single file, breaks the cut.
        const std::string list = fixture("curseforge/files.json");
        const auto start = list.find('{', list.find("\"data\""));
        const auto end = list.find("\n    },\n", start);
        return list.substr(start, end + 6 - start);
    }
};

// Walks a table of calls, one per operation or notable argument, and compares method, target, body
// and headers as the server received them.
TEST_F(CurseForgeTest, RequestsAndAnswers) {
    const auto& cf = curseforge();
    struct Case {
        std::string name, method, target, body;
        std::function<Result<std::string>()> call;  // a fact of the decoded answer
    };
    // Takes the query by value, so the parameters set up below can be passed in without being used
    // up.
    auto search = [&](ModSearchParametersQuery q) { return run(cf.search({std::move(q)})); };
    ModSearchParametersQuery jei;
    jei.search_filter = "jei";
    jei.sort_field = ModSearchSortField::TotalDownloads;
    jei.sort_order = ModSearchSortOrder::Descending;
    // Zero is a set value and must appear as index=0 in the target; a field that was never set is
    // left out.
    jei.index = 0;
    jei.page_size = 20;
    const std::vector<Case> cases = {
        {"categories", "GET", "/v1/categories?gameId=432", "",
         [&]() -> Result<std::string> { return TRY(run(cf.get_categories())).data.at(1).slug; }},
        {"search", "GET", "/v1/mods/search?gameId=432&searchFilter=jei&sortOrder=desc&sortField=6&index=0&pageSize=20", "",
         [&]() -> Result<std::string> { return std::to_string(TRY(search(jei)).data.size()); }},
        {"one mod", "GET", "/v1/mods/12", "", [&]() -> Result<std::string> { return TRY(run(cf.get_mod({12}))).data.name; }},
        {"negative id", "GET", "/v1/mods/-3", "",
         [&]() -> Result<std::string> { return TRY(run(cf.get_mod({-3}))).data.slug; }},
        {"several mods", "POST", "/v1/mods", R"({"modIds":[1,2]})",
         [&]() -> Result<std::string> { return std::to_string(TRY(run(cf.get_mods({{{1, 2}}}))).data.size()); }},
        {"fingerprints", "POST", "/v1/fingerprints", R"({"fingerprints":[1,2,3,4294967295]})",
         [&]() -> Result<std::string> {
             // 4294967295 is the largest unsigned 32-bit value. It has to reach the body
             // unchanged, which a signed 32-bit conversion would turn into -1.
             return std::to_string(TRY(run(cf.get_fingerprints({1, 2, 3, 4294967295u}))).data.exact_matches.at(0).id);
         }},
        {"description", "GET", "/v1/mods/1/description", "",
         [&]() -> Result<std::string> { return TRY(run(cf.get_mod_description({1}))).data; }},
        {"one file", "GET", "/v1/mods/1/files/2", "",
         [&]() -> Result<std::string> { return TRY(run(cf.get_mod_file({1, 2}))).data.file_name; }},
        {"file list", "GET", "/v1/mods/1/files?gameVersion=1.20.1&modLoaderType=6&pageSize=50", "",
         [&]() -> Result<std::string> {
             // The three fields set here are the only ones in the expected target; the next case
             // sets none and expects no question mark at all.
             ModFilesParametersQuery q;
             q.game_version = "1.20.1";
             q.mod_loader_type = ModLoaderType::NeoForge;
             q.page_size = 50;
             return std::to_string(TRY(run(cf.get_mod_files({1, q}))).pagination->total_count);
         }},
        {"file list without filters", "GET", "/v1/mods/1/files", "",
         [&]() -> Result<std::string> { return std::to_string(TRY(run(cf.get_mod_files({1, {}}))).data.at(1).id); }},
        {"several files, none", "POST", "/v1/mods/files", R"({"fileIds":[]})",
         [&]() -> Result<std::string> { return std::to_string(TRY(run(cf.get_files({{{}}}))).data.size()); }},
        {"changelog", "GET", "/v1/mods/1/files/2/changelog", "",
         [&]() -> Result<std::string> { return TRY(run(cf.get_mod_file_changelog({1, 2}))).data; }},
    };
    // Paired with the cases by position: entry i is the expected result of cases[i]. A case added
    // or moved above needs the same change here, as a shorter list would be read past its end.
    const std::vector<std::string> facts = {"map-information", "0", "Lantern Hollow", "lantern-hollow", "0", "238222",
                                            "<p>A \"pack\"</p>", "itemlens-forge-1.20.1-15.2.0.27.jar", "2", "4101232",
                                            "0", "fixed"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Emptying the log before each call makes the count of one below refer to this case alone.
        curseforge_.clear_requests();
        auto fact = c.call();
        // Stops the test on a failed call, because the next line reads the value.
        ASSERT_TRUE(fact.ok()) << c.name << ": " << fact.error().display_chain();
        EXPECT_EQ(*fact, facts[i]) << c.name;
        const auto sent = curseforge_.requests();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].method, c.method) << c.name;
        EXPECT_EQ(sent[0].target, c.target) << c.name;
        EXPECT_EQ(sent[0].body, c.body) << c.name;
        // The header layer: the key and the JSON headers for the CurseForge host.
        EXPECT_EQ(sent[0].header("x-api-key"), kTestApiKey) << c.name;
        EXPECT_EQ(sent[0].header("content-type"), "application/json") << c.name;
        EXPECT_EQ(sent[0].header("accept"), "application/json") << c.name;
    }
}

// Checks the calls that the client settles itself, using the server's request count as proof that
// nothing was sent.
TEST_F(CurseForgeTest, ShortCutsAndLimits) {
    const auto& cf = curseforge();
    // No ids: an empty answer without a request.
    auto none = run(cf.get_mods({}));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->data.empty());
    EXPECT_FALSE(none->pagination);
    EXPECT_EQ(curseforge_.request_count(), 0u);

    ModSearchParametersQuery q;
    // Ten entries are the most allowed, and entries are counted rather than distinct ids: ten
    // times 6 passes, while adding a 7 makes eleven entries and is refused although only two ids
    // differ.
    q.category_ids = std::vector<std::int32_t>(10, 6);
    ASSERT_TRUE(run(cf.search({q})).ok());
    EXPECT_EQ(curseforge_.request_count(), 1u);
    q.category_ids->push_back(7);
    auto refused = run(cf.search({q}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Cannot search for more than 10 categories at once");
    // Still 1 from the accepted search, so the refusal came before any request.
    EXPECT_EQ(curseforge_.request_count(), 1u);
}

// Covers an error status, an answer without its required field, one with a repeated field, and a
// server that cannot be reached.
TEST_F(CurseForgeTest, FailedAnswers) {
    const auto& cf = curseforge();
    curseforge_.route("GET", "/v1/mods/404", FakeResponse::with_status(404, R"({"error":"gone"})"));
    curseforge_.route("GET", "/v1/mods/5", FakeResponse::json(R"({"pagination":null})"));
    curseforge_.route("GET", "/v1/mods/6/description", FakeResponse::json(R"({"data":"a","data":"b"})"));

    auto missing = run(cf.get_mod({404}));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "request error for " + curseforge_.url("/v1/mods/404") + ": unexpected status received: 404 Not Found: details: None");

    auto no_data = run(cf.get_mod({5}));
    ASSERT_FALSE(no_data.ok());
    // find looks for the RequestError in the error chain and may give null, hence the check before
    // it is used.
    const auto* malformed = no_data.error().find<RequestError>();
    ASSERT_TRUE(malformed);
    EXPECT_TRUE(malformed->is_malformed());
    // The body {"pagination":null} is 19 characters long, and the missing field is noticed only at
    // its closing brace, so the position is column 19.
    EXPECT_NE(no_data.error().display().find("missing field `data` at line 1 column 19"), std::string::npos)
        << no_data.error().display();

    auto repeated = run(cf.get_mod_description({6}));
    ASSERT_FALSE(repeated.ok());
    EXPECT_NE(repeated.error().display().find("duplicate field `data`"), std::string::npos);

    // Comes last, since the calls above need a server that answers.
    curseforge_.refuse_connections();
    auto refused = run(cf.get_mod({12}));
    EXPECT_FALSE(refused.ok());
}

TEST_F(CurseForgeTest, GetAnswersMayComeFromTheCacheButPostsNever) {
    const auto& cf = curseforge();
    // Both answers allow ten minutes of caching, so any difference in the counts comes from the
    // method. Over two rounds the GET reaches the server once and the POST twice.
    curseforge_.route("GET", "/v1/mods/7", FakeResponse::json(fixture("curseforge/mod.json")).header("cache-control", "max-age=600"));
    curseforge_.route("POST", "/v1/mods/files",
                      FakeResponse::json(std::string(kEmptyList)).header("cache-control", "max-age=600"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(run(cf.get_mod({7})).ok());
        ASSERT_TRUE(run(cf.get_files({{{1}}})).ok());
    }
    EXPECT_EQ(curseforge_.requests_to("/v1/mods/7").size(), 1u);
    EXPECT_EQ(curseforge_.requests_to("/v1/mods/files").size(), 2u);
}

}  // namespace
}  // namespace tarnel::modplatforms::test

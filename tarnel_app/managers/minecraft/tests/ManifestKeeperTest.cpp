#include "tarnel_app/managers/minecraft/ManifestKeeper.hpp"

#include <atomic>

#include "MetaFixture.hpp"
#include "tarnel_app/managers/app/CacheMiddleware.hpp"
#include "tarnel_net/http/CacheMiddleware.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::minecraft::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A game version manifest of the service's form, listing `ids`.
std::string manifest_doc(std::initializer_list<const char*> ids) {
    Json versions = Json::array();
    for (const char* id : ids)
        versions.push_back({{"id", id},
                            {"type", "release"},
                            {"url", std::string("https://meta.example/minecraft/v2/versions/") + id + ".json"},
                            {"time", "2023-06-12T13:25:51+00:00"},
                            {"releaseTime", "2023-06-12T13:25:51+00:00"},
                            {"sha1", "3f0b4a2c"},
                            {"complianceLevel", 1},
                            {"javaProfile", "java-runtime-gamma"}});
    return Json{{"latest", {{"release", *ids.begin()}, {"snapshot", *ids.begin()}}}, {"versions", versions}}.dump();
}

// A loader manifest listing `ids` as its game versions.
std::string loader_manifest_doc(std::initializer_list<const char*> ids) {
    Json versions = Json::array();
    for (const char* id : ids) versions.push_back({{"id", id}, {"stable", true}, {"loaders", Json::array()}});
    return Json{{"gameVersions", versions}}.dump();
}

class ManifestKeeperTest : public MetaFixture {
protected:
    static constexpr const char* kPath = "/meta/minecraft/v2/manifest.json";

    void SetUp() override {
        MetaFixture::SetUp();
        db_shared_ = std::make_shared<repos::DbClient>(*db_);
        auto builder = net::HttpClient::builder();
        builder.with(std::make_shared<net::CacheMiddleware>(
            [db = db_shared_] { return std::make_shared<app::DbHttpCacheStore>(db); }));
        cached_http_ = builder.build();
    }

    // The manifest with an ETag of its own; a request that names it gets 304.
    void serve(std::string body, std::string etag, std::chrono::milliseconds delay = 0ms) {
        server_.route("GET", kPath, [body, etag, delay](const testkit::RecordedRequest& r) {
            testkit::FakeResponse res = r.header("if-none-match") == etag
                                            ? testkit::FakeResponse::with_status(304)
                                            : testkit::FakeResponse::json(body);
            res.header("ETag", etag);
            res.delay = delay;
            return res;
        });
    }
    void hang(const std::string& path = kPath) {
        server_.route("GET", path, testkit::FakeResponse{.fault = testkit::FakeFault::Hang});
    }
    std::size_t fetches() const { return server_.requests_to(kPath).size(); }

    static GameManifestKeeper keeper(std::chrono::steady_clock::duration fresh = 10min,
                                     std::chrono::steady_clock::duration patience = 300ms) {
        return GameManifestKeeper(game_manifest_document(), {.fresh = fresh},
                                  std::make_shared<FetchHosts>(FetchHosts::Timing{.patience = patience}));
    }

    // The listed ids, or the error's text.
    template <class T>
    std::string ids(ManifestKeeper<T>& keeper) {
        auto m = run(keeper.get(db_shared_, cached_http_, base_));
        if (!m.ok()) return "error: " + m.error().display();
        return ids_of(*m);
    }
    static std::string ids_of(const pelmora::VersionManifest& m) {
        std::string out;
        for (const auto& v : m.versions) out += (out.empty() ? "" : ",") + v.id;
        return out;
    }
    static std::string ids_of(const pelmora::modded::Manifest& m) {
        std::string out;
        for (const auto& v : m.gameVersions) out += (out.empty() ? "" : ",") + v.id;
        return out;
    }
    // The same, with how long the answer took.
    template <class T>
    std::pair<std::string, Clock::duration> timed_ids(ManifestKeeper<T>& keeper) {
        const auto start = Clock::now();
        auto out = ids(keeper);
        return {out, Clock::now() - start};
    }

    std::shared_ptr<repos::DbClient> db_shared_;
    net::HttpClient cached_http_;
};

TEST_F(ManifestKeeperTest, AFreshCopyAnswersWithoutAskingTheService) {
    serve(manifest_doc({"1.20.1", "1.19.4"}), "\"m1\"");
    auto kept = keeper();
    EXPECT_EQ(ids(kept), "1.20.1,1.19.4");
    EXPECT_EQ(ids(kept), "1.20.1,1.19.4");
    EXPECT_EQ(fetches(), 1u);

    // A service that stops answering costs a fresh copy nothing.
    hang();
    const auto [listed, took] = timed_ids(kept);
    EXPECT_EQ(listed, "1.20.1,1.19.4");
    EXPECT_LT(took, 2s);
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(ManifestKeeperTest, AStaleCopyAnswersWithinThePatienceAndTheLateAnswerReplacesIt) {
    serve(manifest_doc({"1.20.1"}), "\"m1\"");
    auto kept = keeper(0s);
    EXPECT_EQ(ids(kept), "1.20.1");

    // A slow service: the copy answers once the patience is over, and a
    // second caller meanwhile joins the fetch that runs instead of starting one.
    serve(manifest_doc({"1.20.2", "1.20.1"}), "\"m2\"", 4000ms);
    auto [first, first_took] = timed_ids(kept);
    auto [second, second_took] = timed_ids(kept);
    EXPECT_EQ(first, "1.20.1");
    EXPECT_EQ(second, "1.20.1");
    EXPECT_LT(first_took, 3s);
    EXPECT_LT(second_took, 3s);
    EXPECT_EQ(fetches(), 2u);

    // The late answer replaces the copy.
    serve(manifest_doc({"1.20.3"}), "\"m3\"", 4000ms);
    EXPECT_TRUE(testkit::eventually([&] { return ids(kept) == "1.20.2,1.20.1"; }, 20s, 100ms));
}

TEST_F(ManifestKeeperTest, TheCopyOfAFormerRunAnswersAndIsRevalidated) {
    const std::string etag = "\"m1\"";
    serve(manifest_doc({"1.20.1"}), etag);
    {
        auto former = keeper();
        EXPECT_EQ(ids(former), "1.20.1");
    }

    // A new run with a stalled service: the response cache's row answers.
    hang();
    {
        auto stalled = keeper();
        const auto [listed, took] = timed_ids(stalled);
        EXPECT_EQ(listed, "1.20.1");
        EXPECT_LT(took, 3s);
    }

    // A new run with the service back: the refresh names the row's validator, and a 304 keeps the row's manifest.
    serve(manifest_doc({"9.9.9"}), etag);
    server_.clear_requests();
    auto revalidating = keeper(10min, 5s);
    EXPECT_EQ(ids(revalidating), "1.20.1");
    const auto requests = server_.requests_to(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("if-none-match"), etag);
    // Revalidated: fresh again, no further request.
    EXPECT_EQ(ids(revalidating), "1.20.1");
    EXPECT_EQ(fetches(), 1u);
}

// Whatever the service says of caching its answer, the answer is stored, and
// after a restart on a stalled service that copy answers; once the service
// answers again, the refresh replaces it. The game manifest and a loader
// manifest alike.
TEST_F(ManifestKeeperTest, ACopyIsStoredWhateverTheCacheHeaders) {
    struct Document {
        const char* name;
        std::string path;
        std::function<std::string(std::initializer_list<const char*>)> body;
        std::function<std::string(FetchHosts::Timing)> listed;  // by a keeper of a new run
    };
    const Document documents[] = {
        {"game", kPath, manifest_doc,
         [this](FetchHosts::Timing timing) {
             GameManifestKeeper k(game_manifest_document(), {.fresh = 0s}, std::make_shared<FetchHosts>(timing));
             return ids(k);
         }},
        {"fabric", "/meta/fabric/v2/manifest.json", loader_manifest_doc,
         [this](FetchHosts::Timing timing) {
             LoaderManifestKeeper k(loader_manifest_document("fabric"), {.fresh = 0s},
                                    std::make_shared<FetchHosts>(timing));
             return ids(k);
         }},
    };
    const std::vector<std::pair<std::string, std::string>> header_sets[] = {
        {},
        {{"Cache-Control", "no-store"}},
        {{"Cache-Control", "no-cache"}},
        {{"Cache-Control", "max-age=0"}},
        {{"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}},
    };
    const FetchHosts::Timing brief{.patience = 300ms};
    for (const auto& doc : documents) {
        for (const auto& headers : header_sets) {
            SCOPED_TRACE(std::string(doc.name) + " with " + std::to_string(headers.size()) + " header(s) " +
                         (headers.empty() ? "" : headers[0].second));
            ASSERT_TRUE(run(db_->_raw_execute("DELETE FROM HTTPCache")).ok());
            auto answer = testkit::FakeResponse::json(doc.body({"1.20.1"}));
            for (const auto& [name, value] : headers) answer.header(name, value);
            server_.route("GET", doc.path, answer);
            EXPECT_EQ(doc.listed(brief), "1.20.1");

            hang(doc.path);
            const auto start = Clock::now();
            EXPECT_EQ(doc.listed(brief), "1.20.1");
            EXPECT_LT(Clock::now() - start, 3s);

            server_.route("GET", doc.path, testkit::FakeResponse::json(doc.body({"1.21"})));
            EXPECT_EQ(doc.listed({.patience = 10s}), "1.21");
            EXPECT_EQ(doc.listed(brief), "1.21");
        }
    }
}

TEST_F(ManifestKeeperTest, WithoutACopyTheCallerWaitsForTheService) {
    server_.refuse_connections();
    auto kept = keeper();
    const auto failed = ids(kept);
    EXPECT_TRUE(failed.starts_with("error: error sending request")) << failed;

    // The next call asks again and waits for the answer, however slow.
    server_.accept_connections();
    serve(manifest_doc({"1.20.1"}), "\"m1\"", 1500ms);
    EXPECT_EQ(ids(kept), "1.20.1");
}

// A brief caller without a copy waits no longer than the patience either: it
// gets no manifest, and the wait for the fetch that runs on, which tells
// whether it brought one.
TEST_F(ManifestKeeperTest, ABriefCallerWithoutACopyHearsOfTheArrival) {
    struct Case {
        const char* name;
        testkit::FakeResponse answer;
        bool arrives;
    } cases[] = {
        {"a slow answer", testkit::FakeResponse::json(manifest_doc({"1.20.1"})), true},
        {"a slow failure", testkit::FakeResponse::with_status(503, "down"), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(db_->_raw_execute("DELETE FROM HTTPCache")).ok());
        c.answer.delay = 1500ms;
        server_.route("GET", kPath, c.answer);
        auto kept = keeper();
        const auto start = Clock::now();
        auto brief = run(kept.get_briefly(db_shared_, cached_http_, base_));
        EXPECT_LT(Clock::now() - start, 1200ms);
        EXPECT_FALSE(brief.manifest.has_value());
        ASSERT_TRUE(brief.arrived.has_value());
        EXPECT_EQ(run(std::move(*brief.arrived)), c.arrives);

        // Kept now (or still nothing), without waiting.
        server_.clear_requests();
        auto again = run(kept.get_briefly(db_shared_, cached_http_, base_));
        EXPECT_EQ(again.manifest.has_value(), c.arrives);
        if (c.arrives) {
            EXPECT_EQ(ids_of(*again.manifest), "1.20.1");
        }
        if (c.arrives) {
            EXPECT_EQ(server_.request_count(), 0u);
        }
    }
}

// A manifest is read only from an answer that carries it: an error page of
// the service says which service answered what, not that its body is no JSON.
TEST_F(ManifestKeeperTest, ManifestsAreReadOnlyFromAnAnswerThatCarriesThem) {
    const std::string manifest = manifest_doc({"1.20.1"});
    const std::string loaders = loader_manifest_doc({"1.20.1"});
    auto game = [&]() -> Result<std::string> {
        GameManifestKeeper k(game_manifest_document());
        auto m = run(k.get(db_shared_, http_, base_));
        if (!m.ok()) return std::move(m).error();
        return m->versions.at(0).id;
    };
    auto fabric = [&]() -> Result<std::string> {
        LoaderManifestKeeper k(loader_manifest_document("fabric"));
        auto m = run(k.get(db_shared_, http_, base_));
        if (!m.ok()) return std::move(m).error();
        return m->gameVersions.at(0).id;
    };
    const auto html = testkit::FakeResponse::with_status(503, "<html><body>Service Unavailable</body></html>");
    struct Case {
        const char* name;
        std::string path;
        testkit::FakeResponse answer;
        std::function<Result<std::string>()> fetch;
        std::string expected;  // the id read, or the error's text
    } cases[] = {
        {"game manifest", "minecraft/v2/manifest.json", testkit::FakeResponse::json(manifest), game, "1.20.1"},
        {"game manifest on an error page", "minecraft/v2/manifest.json", html, game,
         "The version-metadata service answered 503 Service Unavailable for the game version manifest at `" + base_ +
             "minecraft/v2/manifest.json`"},
        {"game manifest with a status of failure", "minecraft/v2/manifest.json",
         testkit::FakeResponse::json(manifest, 500), game,
         "The version-metadata service answered 500 Internal Server Error for the game version manifest at `" + base_ +
             "minecraft/v2/manifest.json`"},
        {"game manifest that is no manifest", "minecraft/v2/manifest.json", testkit::FakeResponse::json("{}"), game,
         "Failed to read the game version manifest from `" + base_ + "minecraft/v2/manifest.json`"},
        {"loader manifest", "fabric/v2/manifest.json", testkit::FakeResponse::json(loaders), fabric, "1.20.1"},
        {"loader manifest not found", "fabric/v2/manifest.json", testkit::FakeResponse::json("{}", 404), fabric,
         "The version-metadata service answered 404 Not Found for the fabric manifest at `" + base_ +
             "fabric/v2/manifest.json`"},
    };
    for (const auto& c : cases) {
        server_.route("GET", "/meta/" + c.path, c.answer);
        auto got = c.fetch();
        EXPECT_EQ(got.ok() ? *got : got.error().display(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tarnel::minecraft::test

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

// A manifest of the service's form, listing `ids`.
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
    void hang() { server_.route("GET", kPath, testkit::FakeResponse{.fault = testkit::FakeFault::Hang}); }
    std::size_t fetches() const { return server_.requests_to(kPath).size(); }

    // The listed ids, or the error's text.
    std::string ids(ManifestKeeper& keeper) {
        auto m = run(keeper.get(db_shared_, cached_http_, base_));
        if (!m.ok()) return "error: " + m.error().display();
        std::string out;
        for (const auto& v : m->versions) out += (out.empty() ? "" : ",") + v.id;
        return out;
    }
    // The same, with how long the answer took.
    std::pair<std::string, Clock::duration> timed_ids(ManifestKeeper& keeper) {
        const auto start = Clock::now();
        auto out = ids(keeper);
        return {out, Clock::now() - start};
    }

    std::shared_ptr<repos::DbClient> db_shared_;
    net::HttpClient cached_http_;
};

TEST_F(ManifestKeeperTest, AFreshCopyAnswersWithoutAskingTheService) {
    serve(manifest_doc({"1.20.1", "1.19.4"}), "\"m1\"");
    ManifestKeeper keeper;
    EXPECT_EQ(ids(keeper), "1.20.1,1.19.4");
    EXPECT_EQ(ids(keeper), "1.20.1,1.19.4");
    EXPECT_EQ(fetches(), 1u);

    // A service that stops answering costs a fresh copy nothing.
    hang();
    const auto [listed, took] = timed_ids(keeper);
    EXPECT_EQ(listed, "1.20.1,1.19.4");
    EXPECT_LT(took, 2s);
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(ManifestKeeperTest, AStaleCopyAnswersWithinThePatienceAndTheLateAnswerReplacesIt) {
    serve(manifest_doc({"1.20.1"}), "\"m1\"");
    ManifestKeeper keeper({.fresh = 0s, .patience = 300ms});
    EXPECT_EQ(ids(keeper), "1.20.1");

    // A slow service: the copy answers once the patience is over, and a
    // second caller meanwhile joins the fetch that runs instead of starting one.
    serve(manifest_doc({"1.20.2", "1.20.1"}), "\"m2\"", 4000ms);
    auto [first, first_took] = timed_ids(keeper);
    auto [second, second_took] = timed_ids(keeper);
    EXPECT_EQ(first, "1.20.1");
    EXPECT_EQ(second, "1.20.1");
    EXPECT_LT(first_took, 3s);
    EXPECT_LT(second_took, 3s);
    EXPECT_EQ(fetches(), 2u);

    // The late answer replaces the copy.
    serve(manifest_doc({"1.20.3"}), "\"m3\"", 4000ms);
    EXPECT_TRUE(testkit::eventually([&] { return ids(keeper) == "1.20.2,1.20.1"; }, 20s, 100ms));
}

TEST_F(ManifestKeeperTest, TheCopyOfAFormerRunAnswersAndIsRevalidated) {
    const std::string etag = "\"m1\"";
    serve(manifest_doc({"1.20.1"}), etag);
    {
        ManifestKeeper former;
        EXPECT_EQ(ids(former), "1.20.1");
    }

    // A new run with a stalled service: the response cache's row answers.
    hang();
    {
        ManifestKeeper stalled({.fresh = 10min, .patience = 300ms});
        const auto [listed, took] = timed_ids(stalled);
        EXPECT_EQ(listed, "1.20.1");
        EXPECT_LT(took, 3s);
    }

    // A new run with the service back: the refresh names the row's validator, and a 304 keeps the row's manifest.
    serve(manifest_doc({"9.9.9"}), etag);
    server_.clear_requests();
    ManifestKeeper revalidating({.fresh = 10min, .patience = 5s});
    EXPECT_EQ(ids(revalidating), "1.20.1");
    const auto requests = server_.requests_to(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("if-none-match"), etag);
    // Revalidated: fresh again, no further request.
    EXPECT_EQ(ids(revalidating), "1.20.1");
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(ManifestKeeperTest, WithoutACopyTheCallerWaitsForTheService) {
    server_.refuse_connections();
    ManifestKeeper keeper;
    const auto failed = ids(keeper);
    EXPECT_TRUE(failed.starts_with("error: error sending request")) << failed;

    // The next call asks again and waits for the answer, however slow.
    server_.accept_connections();
    serve(manifest_doc({"1.20.1"}), "\"m1\"", 1500ms);
    EXPECT_EQ(ids(keeper), "1.20.1");
}

}  // namespace
}  // namespace tarnel::minecraft::test

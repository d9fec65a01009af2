#include "tarnel_app/managers/app/CacheMiddleware.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/db/HttpCache.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel {
namespace {

namespace hc = repos::db::http_cache;
using namespace std::chrono_literals;
using testkit::FakeResponse;
using testkit::RecordedRequest;

class CacheMiddlewareTest : public ::testing::Test {
protected:
    void SetUp() override {
        repos::LoadOptions options;
        options.print_line = [](std::string_view) {};
        options.total_memory_bytes = std::uint64_t{8} << 30;
        auto db = block(repos::load_and_migrate(dir_.path(), std::nullopt, std::move(options)));
        ASSERT_TRUE(db.ok()) << db.error().display_chain();
        db_ = std::make_shared<repos::DbClient>(std::move(db).value());
        auto store = std::make_shared<app::DbHttpCacheStore>(db_);
        net::HttpClientBuilder builder;
        builder.with(std::make_shared<net::CacheMiddleware>([store] { return store; }));
        client_ = builder.build();
    }

    template <class T>
    T block(rt::Task<T> task) {
        return testkit::block_on(rt_, std::move(task));
    }
    Result<net::HttpResponse> send(net::HttpRequest req) { return block(client_.send(std::move(req))); }
    Result<net::HttpResponse> get(const std::string& path) { return send(net::HttpRequest::get(server_.url(path))); }
    std::optional<hc::Data> row(const std::string& path) {
        auto found = block(db_->http_cache().find_first({hc::url.equals(server_.url(path))}).exec());
        EXPECT_TRUE(found.ok());
        return found.ok() ? *found : std::nullopt;
    }

    // From here on the rows inserted into and updated in the cache are counted.
    void count_writes() {
        ASSERT_TRUE(block(db_->_raw_execute("CREATE TABLE writes (n INTEGER)")).ok());
        for (const char* event : {"INSERT", "UPDATE"})
            ASSERT_TRUE(block(db_->_raw_execute(std::string("CREATE TRIGGER count_") + event + " AFTER " + event +
                                                " ON HTTPCache BEGIN INSERT INTO writes VALUES (1); END"))
                            .ok());
    }
    // The writes counted since the last call.
    std::int64_t writes() { return block(db_->_raw_execute("DELETE FROM writes")).value(); }

    // The kept body of `path`'s row ("" without a row).
    std::string kept(const std::string& path) {
        auto r = row(path);
        return r ? std::string(r->data.begin(), r->data.end()) : std::string();
    }

    testing::TempDir dir_;  // removed last: after the runtime and the database have stopped
    rt::Runtime rt_{2};
    std::shared_ptr<repos::DbClient> db_;
    net::HttpClient client_;
    testkit::FakeHttpServer server_;
};

TEST(CacheControl, DirectivesTheCacheObeys) {
    struct Case {
        const char* value;
        bool no_store;
        bool no_cache;
        std::optional<long> max_age;
    };
    const Case cases[] = {
        {"", false, false, std::nullopt},
        {"max-age=60", false, false, 60},
        {"public, MAX-AGE = 0", false, false, 0},
        {"private, max-age=\"30\"", false, false, 30},
        {"no-store", true, false, std::nullopt},
        {"no-cache, max-age=600", false, true, 600},
        {"max-age=abc", false, false, std::nullopt},
        {"max-age=-5", false, false, std::nullopt},
        {"max-age=10, max-age=20", false, false, 0},  // conflicting: due at once
        {"s-maxage=100", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto cc = net::parse_cache_control(c.value);
        EXPECT_EQ(cc.no_store, c.no_store) << c.value;
        EXPECT_EQ(cc.no_cache, c.no_cache) << c.value;
        EXPECT_EQ(cc.max_age ? std::optional<long>(cc.max_age->count()) : std::nullopt, c.max_age) << c.value;
    }
}

// Whether an answer is kept, and whether a second identical request is served
// without the network; the same for a caller that asks to keep the answer.
TEST_F(CacheMiddlewareTest, WhichAnswersAreKeptAndServed) {
    struct Outcome {
        bool stored;
        std::size_t requests;  // for two identical requests
    };
    struct Case {
        const char* name;
        net::HttpMethod method;
        FakeResponse answer;
        Outcome plain, asked;
    };
    const std::string big(net::kMaxCachedBody + 1, 'b');
    const Case cases[] = {
        {"fresh for a minute", net::HttpMethod::Get, FakeResponse::json("{}").header("Cache-Control", "max-age=60"),
         {true, 1}, {true, 1}},
        {"no-store", net::HttpMethod::Get,
         FakeResponse::json("{}").header("Cache-Control", "no-store, max-age=60").header("ETag", "\"a\""),
         {false, 2}, {true, 2}},
        {"nothing to reuse it by", net::HttpMethod::Get, FakeResponse::json("{}"), {false, 2}, {true, 2}},
        {"etag only: kept, asked again", net::HttpMethod::Get, FakeResponse::json("{}").header("ETag", "\"e\""),
         {true, 2}, {true, 2}},
        {"no-cache beats max-age", net::HttpMethod::Get,
         FakeResponse::json("{}").header("Cache-Control", "no-cache, max-age=60").header("ETag", "\"e\""),
         {true, 2}, {true, 2}},
        {"failure status", net::HttpMethod::Get,
         FakeResponse::with_status(404, "gone").header("Cache-Control", "max-age=60"), {false, 2}, {false, 2}},
        {"larger than 1 MiB", net::HttpMethod::Get, FakeResponse::text(big).header("Cache-Control", "max-age=60"),
         {false, 2}, {true, 1}},
        {"POST", net::HttpMethod::Post, FakeResponse::json("{}").header("Cache-Control", "max-age=60"), {false, 2},
         {false, 2}},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (const bool asked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asked ? ", asked to keep" : ""));
            const Outcome& expected = asked ? c.asked : c.plain;
            const std::string path = "/case/" + std::to_string(n++);
            server_.route("*", path, c.answer);
            for (int i = 0; i < 2; ++i) {
                net::Extensions ext;
                if (asked) ext.insert(net::KeepAnswer{});
                auto res = block(client_.send(net::HttpRequest::make(c.method, server_.url(path)), ext));
                ASSERT_TRUE(res.ok()) << res.error().display_chain();
                EXPECT_EQ(res->status, c.answer.status);
                EXPECT_EQ(res->body, c.answer.body);
            }
            EXPECT_EQ(server_.requests_to(path).size(), expected.requests);
            EXPECT_EQ(row(path).has_value(), expected.stored);
        }
    }
}

// An answer kept for its caller is written when it differs from its row only,
// and a row of its own is not made fresh by it.
TEST_F(CacheMiddlewareTest, AKeptAnswerIsWrittenOnlyWhenItChanged) {
    count_writes();
    const struct {
        const char* body;
        std::int64_t writes;
    } steps[] = {{"{\"v\":1}", 1}, {"{\"v\":1}", 0}, {"{\"v\":2}", 1}, {"{\"v\":2}", 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body);
        server_.route("GET", "/doc", FakeResponse::json(step.body));
        net::Extensions ext;
        ext.insert(net::KeepAnswer{});
        ASSERT_TRUE(block(client_.send(net::HttpRequest::get(server_.url("/doc")), ext)).ok());
        EXPECT_EQ(writes(), step.writes);
        EXPECT_EQ(kept("/doc"), step.body);
        EXPECT_FALSE(row("/doc")->expires_at);
    }
    EXPECT_EQ(server_.requests_to("/doc").size(), std::size(steps));
}

// A 304 makes the kept answer the caller's. The row is written only when the
// 304 changes what it holds: a row is rewritten whole, body and all, when any
// of its columns changes size.
TEST_F(CacheMiddlewareTest, StaleAnswerIsRevalidatedWithItsValidators) {
    count_writes();
    std::atomic<int> version{1};
    std::string max_age;  // the 304's Cache-Control, none when empty
    server_.route("GET", "/doc", [&](const RecordedRequest& req) {
        const std::string etag = "\"v" + std::to_string(version.load()) + "\"";
        if (req.header("If-None-Match") == etag) {
            auto answer = FakeResponse::with_status(304).header("ETag", etag);
            return max_age.empty() ? answer : answer.header("Cache-Control", max_age);
        }
        return FakeResponse::json("{\"v\":" + std::to_string(version.load()) + "}")
            .header("ETag", etag)
            .header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
    });

    auto first = get("/doc");
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(row("/doc"));
    EXPECT_FALSE(row("/doc")->expires_at);  // no lifetime: asked again at each use
    EXPECT_EQ(writes(), 1);

    const struct {
        const char* name;
        const char* cache_control;
        std::int64_t writes;
        bool expires;
    } steps[] = {
        {"unchanged", "", 0, false},
        {"unchanged again", "", 0, false},
        {"a lifetime of 0 s given", "max-age=0", 1, true},
        {"the lifetime taken back", "", 1, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        max_age = step.cache_control;
        auto again = get("/doc");
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->status, 200);
        EXPECT_EQ(again->body, "{\"v\":1}");
        EXPECT_EQ(server_.requests_to("/doc").back().header("If-None-Match"), "\"v1\"");
        EXPECT_EQ(server_.requests_to("/doc").back().header("If-Modified-Since"), "Mon, 01 Jan 2024 00:00:00 GMT");
        EXPECT_EQ(writes(), step.writes);
        EXPECT_EQ(row("/doc")->expires_at.has_value(), step.expires);
        EXPECT_EQ(row("/doc")->etag, "\"v1\"");
        EXPECT_EQ(kept("/doc"), "{\"v\":1}");
        EXPECT_EQ(row("/doc")->status_code, 200);
    }
    EXPECT_FALSE(server_.requests_to("/doc").front().header("If-None-Match"));

    // Changed: the new answer replaces the row.
    version = 2;
    auto third = get("/doc");
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third->body, "{\"v\":2}");
    EXPECT_EQ(row("/doc")->etag, "\"v2\"");
    EXPECT_EQ(kept("/doc"), "{\"v\":2}");
}

// A renewal writes the validators and expiry over the kept row and leaves its
// body; with no row for the URL it stores the whole answer.
TEST_F(CacheMiddlewareTest, RenewalKeepsTheBodyOrStoresTheWholeAnswer) {
    app::DbHttpCacheStore store(db_);
    net::CachedResponse kept_answer{200, "kept body", std::nullopt, std::nullopt, std::string("\"a\"")};
    ASSERT_TRUE(block(store.store(server_.url("/r"), kept_answer)).ok());

    const auto later = std::chrono::system_clock::now() + 1h;
    net::CachedResponse renewed{200, "other body", later, std::string("Tue, 02 Jan 2024 00:00:00 GMT"),
                                std::string("\"b\"")};
    ASSERT_TRUE(block(store.renew(server_.url("/r"), renewed)).ok());
    auto r = row("/r");
    ASSERT_TRUE(r);
    EXPECT_EQ(kept("/r"), "kept body");
    EXPECT_EQ(r->etag, "\"b\"");
    EXPECT_EQ(r->last_modified, "Tue, 02 Jan 2024 00:00:00 GMT");
    ASSERT_TRUE(r->expires_at);
    EXPECT_NEAR(std::chrono::duration<double>(*r->expires_at - later).count(), 0.0, 1.0);

    ASSERT_TRUE(block(store.renew(server_.url("/new"), renewed)).ok());
    EXPECT_EQ(kept("/new"), "other body");
    EXPECT_EQ(row("/new")->etag, "\"b\"");
}

TEST_F(CacheMiddlewareTest, AvoidCachingBypassesTheCacheAndNeverLeaves) {
    server_.route("GET", "/live", FakeResponse::text("network").header("Cache-Control", "max-age=600"));
    ASSERT_TRUE(get("/live").ok());  // kept, fresh
    server_.route("GET", "/live", FakeResponse::text("newer").header("Cache-Control", "max-age=600"));

    for (const char* value : {"", "1"}) {
        auto res = send(net::HttpRequest::get(server_.url("/live")).header("avoid-caching", value));
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(res->body, "newer");
    }
    auto requests = server_.requests_to("/live");
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_FALSE(r.header("avoid-caching"));
    // Neither bypassing request stored its answer.
    EXPECT_EQ(kept("/live"), "network");
    EXPECT_EQ(get("/live")->body, "network");
    EXPECT_EQ(server_.requests_to("/live").size(), 3u);
}

TEST_F(CacheMiddlewareTest, RequestsWithCredentialsNeitherReadNorFillTheCache) {
    server_.route("GET", "/profile", FakeResponse::text("public").header("Cache-Control", "max-age=600"));
    ASSERT_TRUE(get("/profile").ok());  // kept, fresh
    server_.route("GET", "/profile", [](const RecordedRequest& req) {
        return FakeResponse::text("for " + req.header("Authorization").value_or("nobody"))
            .header("Cache-Control", "max-age=600");
    });

    for (const char* token : {"Bearer alice", "Bearer bob"}) {
        auto res = send(net::HttpRequest::get(server_.url("/profile")).header("Authorization", token));
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(res->body, std::string("for ") + token);
    }
    EXPECT_EQ(server_.requests_to("/profile").size(), 3u);
    EXPECT_EQ(kept("/profile"), "public");
    // A URL first asked for with credentials is not kept either.
    server_.route("GET", "/mine", FakeResponse::text("secret").header("Cache-Control", "max-age=600"));
    ASSERT_TRUE(send(net::HttpRequest::get(server_.url("/mine")).header("Authorization", "Bearer alice")).ok());
    EXPECT_FALSE(row("/mine"));
}

TEST_F(CacheMiddlewareTest, RedirectedAnswerIsKeptUnderItsFinalUrl) {
    server_.route("GET", "/old", FakeResponse::with_status(302).header("Location", server_.url("/new")));
    server_.route("GET", "/new", FakeResponse::text("moved").header("Cache-Control", "max-age=60"));
    auto res = get("/old");
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->body, "moved");
    EXPECT_FALSE(row("/old"));
    EXPECT_TRUE(row("/new"));
}

// A document of the tests: a JSON object with a whole number "v".
struct Doc {
    int v = 0;
};
std::atomic<int> doc_reads{0};
Result<Doc> read_doc(std::string_view body) {
    ++doc_reads;
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("v") || !json["v"].is_number_integer())
        return Error::msg("not a document");
    return Doc{json["v"].get<int>()};
}

constexpr const char* kPortalPage = "<html><body>Sign in to the hotel network</body></html>";

// A 200 with `body` under the one Content-Type `type`.
FakeResponse typed(std::string body, std::string type) {
    FakeResponse r;
    r.body = std::move(body);
    r.headers = {{"Content-Type", std::move(type)}};
    return r;
}
constexpr const char* kFreshDate = "Wed, 30 Dec 2026 08:00:00 GMT";

// What an answer must read as to be kept, with and without a document named:
// an answer not kept leaves no validators, so the next request is asked
// without conditions.
TEST_F(CacheMiddlewareTest, OnlyAnAnswerThatReadsIsKept) {
    struct Case {
        const char* name;
        bool document;  // the request names the document its answer must read as
        const char* accept;
        const char* content_type;
        std::string body;
        bool kept;
    };
    const Case cases[] = {
        {"the document", true, "", "application/json", R"({"v":1})", true},
        {"a portal page for the document", true, "", "text/html", kPortalPage, false},
        {"JSON that is not the document", true, "", "application/json", R"({"error":"busy"})", false},
        {"the document under another type", true, "", "text/plain", R"({"v":1})", true},
        {"cut-short JSON", false, "", "application/json", R"({"v":)", false},
        {"JSON with a charset", false, "", "application/json; charset=utf-8", R"({"v":1})", true},
        {"a problem document", false, "", "application/problem+json", "nope", false},
        {"a portal page, no Accept", false, "", "text/html; charset=UTF-8", kPortalPage, false},
        {"a portal page for */*", false, "*/*", "text/html", kPortalPage, false},
        {"a portal page for JSON", false, "application/json", "text/html", kPortalPage, false},
        {"a page asked for by name", false, "text/html, */*;q=0.5", "text/html", kPortalPage, true},
        {"a page asked for by family", false, "text/*", "text/html", kPortalPage, true},
        {"text for JSON", false, "application/json", "text/plain", "plain", false},
        {"text, no Accept", false, "", "text/plain", "plain", true},
        {"XML for */*", false, "application/json, */*", "application/xml", "<metadata/>", true},
        {"a page under another type", false, "", "application/octet-stream",
         "\n  <!DOCTYPE HTML>" + std::string(kPortalPage), false},
        {"JSON for JSON only", false, "application/json", "application/json", R"({"v":1})", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/read/" + std::to_string(n++);
        server_.route("GET", path,
                      typed(c.body, c.content_type).header("Last-Modified", kFreshDate).header("ETag", "\"p\""));
        for (int i = 0; i < 2; ++i) {
            auto req = net::HttpRequest::get(server_.url(path));
            if (*c.accept) req.header("Accept", c.accept);
            net::Extensions ext;
            std::optional<net::DocumentReading<Doc>> reading;
            if (c.document) reading.emplace(ext, &read_doc);
            auto res = block(client_.send(std::move(req), ext));
            ASSERT_TRUE(res.ok()) << res.error().display_chain();
            EXPECT_EQ(res->body, c.body);
            if (reading) EXPECT_EQ(reading->read(res->body).ok(), c.kept);
        }
        EXPECT_EQ(row(path).has_value(), c.kept);
        const auto requests = server_.requests_to(path);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].header("If-Modified-Since").has_value(), c.kept);
        EXPECT_EQ(requests[1].header("If-None-Match").has_value(), c.kept);
    }
}

// A kept answer that does not read as the document (kept before the rule, or
// damaged) is neither served nor the copy a 304 confirms: it is dropped and the
// document asked for without conditions. One that reads is, and the caller's
// reading of the answer is the cache's, made once.
TEST_F(CacheMiddlewareTest, AKeptAnswerThatDoesNotReadIsDroppedNotConfirmed) {
    app::DbHttpCacheStore store(db_);
    const auto later = std::chrono::system_clock::now() + 1h;
    struct Case {
        const char* name;
        net::CachedResponse row;
        int answered_v;     // the document the caller gets
        bool conditional;   // the request carried the row's validators
        std::size_t requests;
    };
    const Case cases[] = {
        {"a stale portal page", {200, kPortalPage, std::nullopt, kFreshDate, std::string("\"p\"")}, 2, false, 1},
        {"a fresh portal page", {200, kPortalPage, later, kFreshDate, std::nullopt}, 2, false, 1},
        {"a stale document", {200, R"({"v":1})", std::nullopt, kFreshDate, std::string("\"p\"")}, 1, true, 1},
        {"a fresh document", {200, R"({"v":1})", later, std::nullopt, std::nullopt}, 1, false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/kept/" + std::to_string(n++);
        ASSERT_TRUE(block(store.store(server_.url(path), c.row)).ok());
        // The real host: older than the portal's date, so it confirms any copy asked about.
        server_.route("GET", path, [](const RecordedRequest& req) {
            if (req.header("If-Modified-Since") || req.header("If-None-Match")) return FakeResponse::with_status(304);
            return FakeResponse::json(R"({"v":2})").header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
        });
        net::Extensions ext;
        net::DocumentReading<Doc> reading(ext, &read_doc);
        doc_reads = 0;
        auto res = block(client_.send(net::HttpRequest::get(server_.url(path)), ext));
        ASSERT_TRUE(res.ok()) << res.error().display_chain();
        auto doc = reading.read(res->body);
        ASSERT_TRUE(doc.ok()) << res->body;
        EXPECT_EQ(doc->v, c.answered_v);
        const auto requests = server_.requests_to(path);
        ASSERT_EQ(requests.size(), c.requests);
        if (!requests.empty()) EXPECT_EQ(requests[0].header("If-Modified-Since").has_value(), c.conditional);
        // The row is the document now, read once per body the cache handed on.
        EXPECT_EQ(kept(path), c.answered_v == 1 ? R"({"v":1})" : R"({"v":2})");
        EXPECT_EQ(doc_reads, c.answered_v == 1 ? 1 : 2);
    }
}

// Without a document named, a kept copy is judged by what the request asks
// for: a web page (kept before this rule) is dropped for a request that did
// not ask for one by its type, and so is anything but JSON for a request that
// accepts JSON only.
TEST_F(CacheMiddlewareTest, AKeptCopyIsJudgedByWhatTheRequestAsksFor) {
    app::DbHttpCacheStore store(db_);
    struct Case {
        const char* name;
        const char* accept;
        const char* kept;
        bool confirmed;  // the 304 made the kept copy the answer
    };
    const Case cases[] = {
        {"a page, no Accept", "", kPortalPage, false},
        {"a page for JSON only", "application/json", kPortalPage, false},
        {"text for JSON only", "application/json", "plain", false},
        {"a page asked for", "text/html", kPortalPage, true},
        {"text, no Accept", "", "plain", true},
        {"JSON for JSON only", "application/json", R"({"v":1})", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/judged/" + std::to_string(n++);
        ASSERT_TRUE(block(store.store(server_.url(path), {200, c.kept, std::nullopt, kFreshDate, std::nullopt})).ok());
        server_.route("GET", path, [](const RecordedRequest& req) {
            if (req.header("If-Modified-Since")) return FakeResponse::with_status(304);
            return typed("{}", "application/json; charset=utf-8").header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
        });
        auto req = net::HttpRequest::get(server_.url(path));
        if (*c.accept) req.header("Accept", c.accept);
        auto res = send(std::move(req));
        ASSERT_TRUE(res.ok()) << res.error().display_chain();
        EXPECT_EQ(res->body, c.confirmed ? c.kept : "{}");
        EXPECT_EQ(server_.requests_to(path).back().header("If-Modified-Since").has_value(), c.confirmed);
    }
}

// A kept body the cache has read is not read by it again (the caller reads
// the answer once); a body that changed behind it is.
TEST_F(CacheMiddlewareTest, AKeptBodyIsReadOnceUntilItChanges) {
    app::DbHttpCacheStore store(db_);
    const net::CachedResponse kept_doc{200, R"({"v":1})", std::nullopt, kFreshDate, std::nullopt};
    ASSERT_TRUE(block(store.store(server_.url("/doc"), kept_doc)).ok());
    server_.route("GET", "/doc", [](const RecordedRequest& req) {
        if (req.header("If-Modified-Since")) return FakeResponse::with_status(304);
        return FakeResponse::json(R"({"v":2})").header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
    });
    const auto fetch = [&]() -> std::optional<int> {
        net::Extensions ext;
        net::DocumentReading<Doc> reading(ext, &read_doc);
        auto res = block(client_.send(net::HttpRequest::get(server_.url("/doc")), ext));
        if (!res.ok()) return std::nullopt;
        auto doc = reading.read(res->body);
        return doc.ok() ? std::optional(doc->v) : std::nullopt;
    };
    doc_reads = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(), 1);
    EXPECT_EQ(doc_reads, 3);  // the first by the cache, then by the caller

    // Another body under the same URL, written behind the cache: read, dropped.
    ASSERT_TRUE(block(store.store(server_.url("/doc"), {200, kPortalPage, std::nullopt, kFreshDate, std::nullopt})).ok());
    EXPECT_EQ(fetch(), 2);
    EXPECT_EQ(kept("/doc"), R"({"v":2})");
    EXPECT_FALSE(server_.requests_to("/doc").back().header("If-Modified-Since"));

    // A body read for a request that named no document is read again for one that does.
    ASSERT_TRUE(block(store.store(server_.url("/doc"), {200, R"({"x":1})", std::nullopt, kFreshDate, std::nullopt})).ok());
    auto plain = send(net::HttpRequest::get(server_.url("/doc")));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->body, R"({"x":1})");  // JSON, as far as that request can tell
    EXPECT_EQ(fetch(), 2);
    EXPECT_EQ(kept("/doc"), R"({"v":2})");
}

// An answer that does not read leaves the document kept before as it was.
TEST_F(CacheMiddlewareTest, AnAnswerThatDoesNotReadLeavesTheKeptOne) {
    app::DbHttpCacheStore store(db_);
    ASSERT_TRUE(block(store.store(server_.url("/doc"), {200, R"({"v":1})", std::nullopt, std::nullopt,
                                                        std::string("\"a\"")}))
                    .ok());
    server_.route("GET", "/doc", typed(kPortalPage, "text/html").header("ETag", "\"p\""));
    net::Extensions ext;
    net::DocumentReading<Doc> reading(ext, &read_doc);
    auto res = block(client_.send(net::HttpRequest::get(server_.url("/doc")), ext));
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->body, kPortalPage);
    EXPECT_EQ(reading.read(res->body).error().display(), "not a document");
    EXPECT_EQ(kept("/doc"), R"({"v":1})");
    EXPECT_EQ(row("/doc")->etag, "\"a\"");
}

TEST_F(CacheMiddlewareTest, LookupFailureFailsTheRequestBeforeSending) {
    server_.route("GET", "/x", FakeResponse::json("{}"));
    ASSERT_TRUE(block(db_->_raw_execute("DROP TABLE HTTPCache")).ok());
    auto res = get("/x");
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.error().display_chain().find("Failed to read the HTTP cache"), std::string::npos);
    EXPECT_EQ(server_.request_count(), 0u);
    // Other methods never touch the table.
    EXPECT_TRUE(send(net::HttpRequest::post(server_.url("/x"), "{}")).ok());
}

TEST_F(CacheMiddlewareTest, NewClientReachesTheDatabaseOfTheBoundState) {
    auto weak = std::make_shared<app::WeakApp>();
    net::HttpClient web = app::cache_middleware::new_client(weak, net::HttpClientBuilder());
    auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(8);
    auto state = tarnel::testing::make_test_app(std::move(tx), db_, dir_.path(), web, server_.base_url());
    weak->bind(state);
    server_.route("GET", "/shared", FakeResponse::json("{}").header("Cache-Control", "max-age=60"));
    ASSERT_TRUE(block(web.send(net::HttpRequest::get(server_.url("/shared")))).ok());
    EXPECT_TRUE(row("/shared"));

    state.reset();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(block(web.send(net::HttpRequest::get(server_.url("/shared")))), ::testing::ExitedWithCode(101),
                "App was dropped before its final usage");
}

}  // namespace
}  // namespace tarnel

/*
 * Exercises the middleware chain of an HttpClient against a FakeHttpServer, along with the
 * Extensions and HttpHeaders types that layers work on. Three small layers stand for what a layer
 * may do: pass a request on, answer it alone, or send it down more than once. A request enters the
 * layer added first and each layer decides whether to await next, so code after that await runs on
 * the way back out. The tests then compare what the caller got with what the server recorded.
 */
#include "tarnel_net/http/HttpMiddleware.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::net {
namespace {

using testkit::FakeResponse;

// A log shared by several layers. Writers take the lock; the tests read steps without it, but only
// after block_on has returned.
struct Trace {
    std::mutex mutex;
    std::vector<std::string> steps;
    void add(std::string s) {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(s));
    }
};

// Tags the request, and notes when it runs before and after the rest of the chain.
class TagLayer final : public HttpMiddleware {
public:
    TagLayer(std::string name, Trace& trace) : name_(std::move(name)), trace_(trace) {}
    rt::Task<Result<HttpResponse>> handle(HttpRequest& req, Extensions& ext, Next next) override {
        // Taken before the await, so an outer layer's note comes ahead of those of the layers
        // inside it; the "after" note below comes behind theirs.
        trace_.add(name_ + " before");
        req.headers.add("X-Layer", name_);
        auto r = co_await next(req, ext);
        trace_.add(name_ + " after");
        co_return r;
    }

private:
    std::string name_;
    // Only a reference, so the Trace has to outlive the client that holds this layer; the tests
    // declare it first.
    Trace& trace_;
};

// Answers from memory for one URL without reaching the network.
class CacheLayer final : public HttpMiddleware {
public:
    explicit CacheLayer(std::string url) : url_(std::move(url)) {}
    rt::Task<Result<HttpResponse>> handle(HttpRequest& req, Extensions& ext, Next next) override {
        // Counted before the URL is compared, so hits and misses both add one.
        ++calls;
        if (req.url == url_) {
            // Extensions are keyed by type, so the caller finds this note again with
            // get<std::string>().
            ext.insert(std::string("from cache"));
            co_return HttpResponse{.status = 200, .headers = {}, .body = "cached", .url = req.url};
        }
        co_return co_await next(req, ext);
    }
    std::atomic<int> calls{0};

private:
    std::string url_;
};

// Calls the rest of the chain again while the answer is a 503.
class RetryLayer final : public HttpMiddleware {
public:
    rt::Task<Result<HttpResponse>> handle(HttpRequest& req, Extensions& ext, Next next) override {
        // Attempts 0 to 3 give at most four calls; the fourth answer is returned even if it is
        // still a 503.
        for (int attempt = 0;; ++attempt) {
            auto r = co_await next(req, ext);
            // An error has no status to read, so ok() is tested first and an error goes back
            // without another try.
            if (!r.ok() || r->status != 503 || attempt == 3) co_return r;
        }
    }
};

class HttpMiddlewareTest : public ::testing::Test {
protected:
    rt::Runtime rt_{2};
    testkit::FakeHttpServer server_;
};

TEST_F(HttpMiddlewareTest, LayersRunInTheOrderAdded) {
    server_.route("GET", "/x", FakeResponse::text("ok"));
    Trace trace;
    auto client = HttpClient::builder()
                      .no_proxy()
                      .with(std::make_shared<TagLayer>("outer", trace))
                      .with(std::make_shared<TagLayer>("inner", trace))
                      .build();
    auto r = testkit::block_on(rt_, client.send(HttpRequest::get(server_.url("/x"))));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(trace.steps, (std::vector<std::string>{"outer before", "inner before", "inner after", "outer after"}));
    auto seen = server_.requests().at(0);
    std::vector<std::string> tags;
    for (const auto& [k, v] : seen.headers)
        if (iequals(k, "X-Layer")) tags.push_back(v);
    // Both values arrive because add() keeps an existing header of the same name instead of
    // replacing it.
    EXPECT_EQ(tags, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(HttpMiddlewareTest, LayerMayAnswerWithoutTheNetwork) {
    server_.route("GET", "/live", FakeResponse::text("live"));
    Trace trace;
    auto cache = std::make_shared<CacheLayer>(server_.url("/cached"));
    auto client = HttpClient::builder().no_proxy().with(cache).with(std::make_shared<TagLayer>("after", trace)).build();

    // Passed to send() so that what the layer stored can be read after the answer is back.
    Extensions ext;
    auto hit = testkit::block_on(rt_, client.send(HttpRequest::get(server_.url("/cached")), ext));
    ASSERT_TRUE(hit.ok());
    EXPECT_EQ(hit->body, "cached");
    ASSERT_NE(ext.get<std::string>(), nullptr);
    EXPECT_EQ(*ext.get<std::string>(), "from cache");
    EXPECT_TRUE(trace.steps.empty());  // later layers never ran
    EXPECT_EQ(server_.request_count(), 0u);

    auto miss = testkit::block_on(rt_, client.send(HttpRequest::get(server_.url("/live"))));
    ASSERT_TRUE(miss.ok());
    EXPECT_EQ(miss->body, "live");
    EXPECT_EQ(server_.request_count(), 1u);

    // Copies share the layer instances.
    HttpClient copy = client;
    ASSERT_TRUE(testkit::block_on(rt_, copy.send(HttpRequest::get(server_.url("/cached")))).ok());
    // Two sends through the client and one through its copy reach the same counter: hit, miss,
    // hit.
    EXPECT_EQ(cache->calls.load(), 3);
}

TEST_F(HttpMiddlewareTest, LayerMayCallTheRestOfTheChainAgain) {
    // The first two requests get a 503 and the third reaches the handler, which echoes the body.
    // That makes three requests, within the four that RetryLayer allows.
    server_.route("POST", "/flaky", [](const testkit::RecordedRequest& req) { return FakeResponse::text("got " + req.body); })
        .fail_with(503)
        .times(2);
    auto client = HttpClient::builder().no_proxy().with(std::make_shared<RetryLayer>()).build();
    auto r = testkit::block_on(rt_, client.send(HttpRequest::post(server_.url("/flaky"), "payload")));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "got payload");
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 3u);
    // Each try has to carry the whole body, so sending the request once must not use it up.
    for (const auto& s : seen) EXPECT_EQ(s.body, "payload");
}

TEST(Extensions, HoldsOneValuePerType) {
    struct CacheMode {
        bool bypass;
    };
    Extensions ext;
    EXPECT_EQ(ext.get<CacheMode>(), nullptr);
    ext.insert(CacheMode{true});
    ext.insert(std::string("note"));
    // The second CacheMode replaces the first, while the string, being another type, is left
    // alone.
    ext.insert(CacheMode{false});
    ASSERT_NE(ext.get<CacheMode>(), nullptr);
    EXPECT_FALSE(ext.get<CacheMode>()->bypass);
    EXPECT_EQ(*ext.get<std::string>(), "note");
    EXPECT_TRUE(ext.remove<std::string>());
    EXPECT_FALSE(ext.contains<std::string>());
    ext.insert(std::make_unique<int>(7));  // move-only values are fine
    EXPECT_EQ(**ext.get<std::unique_ptr<int>>(), 7);
}

TEST(HttpHeaders, NamesIgnoreCaseAndKeepOrder) {
    HttpHeaders h{{"Accept", "a"}, {"X-One", "1"}, {"accept", "b"}, {"X-Two", "2"}};
    EXPECT_EQ(h.get("ACCEPT"), "a");
    EXPECT_EQ(h.get_all("Accept"), (std::vector<std::string>{"a", "b"}));
    // Replaces the first match in place and removes the later "accept", so four entries become
    // three. The entry keeps its old spelling "Accept" and its position.
    h.set("ACCEPT", "c");
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.entries()[0], (HttpHeaders::Entry{"Accept", "c"}));
    EXPECT_EQ(h.entries()[2].first, "X-Two");
    // The name is already there in another case, so the value stays "1"; only the absent X-Three
    // is added.
    h.set_default("x-one", "ignored");
    h.set_default("X-Three", "3");
    EXPECT_EQ(h.get("X-One"), "1");
    EXPECT_EQ(h.get("x-three"), "3");
    EXPECT_EQ(h.remove("x-ONE"), 1u);
    EXPECT_FALSE(h.contains("X-One"));
}

}  // namespace
}  // namespace tarnel::net

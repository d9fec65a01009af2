/*
 * Exercises the fake HTTP server through the real HTTP client, over loopback connections. Each
 * case registers routes on the fixture's server, sends requests with the blocking helpers and
 * checks the status, body and headers that come back. The cases cover route choice, byte ranges,
 * conditional ranges, injected faults, request recording and refused connections. The fixture is
 * built anew for each case, so routes and recorded requests do not carry over.
 */
#include "testkit/FakeHttpServer.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::testkit {
namespace {

using namespace std::chrono_literals;
using net::HttpClient;
using net::HttpRequest;
using net::HttpResponse;

class FakeHttpServerTest : public ::testing::Test {
protected:
    // Waits for the reply on the calling thread. An HTTP error status such as 404 still counts as
    // a successful result; only a failed exchange, such as a refused connection, makes ok() false.
    Result<HttpResponse> get(const std::string& url, net::HttpHeaders headers = {}) {
        auto req = HttpRequest::get(url);
        req.headers = std::move(headers);
        return block_on(rt_, client_.send(std::move(req)));
    }
    Result<HttpResponse> head(const std::string& url) {
        return block_on(rt_, client_.send(HttpRequest::make(net::HttpMethod::Head, url)));
    }

    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // runtime that drives the requests goes last.
    rt::Runtime rt_{2};
    FakeHttpServer server_{"127.0.0.2"};
    HttpClient client_ = HttpClient::builder().no_proxy().timeout(5s).build();
};

TEST_F(FakeHttpServerTest, BindsTheChosenLoopbackAddress) {
    EXPECT_EQ(server_.host(), "127.0.0.2");
    // The port is not chosen by the test, so it has to be read back from the server and every URL
    // built from it.
    EXPECT_NE(server_.port(), 0);
    EXPECT_EQ(server_.base_url(), "http://127.0.0.2:" + std::to_string(server_.port()));
    server_.route("GET", "/", FakeResponse::text("root"));
    auto r = get(server_.url("/"));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->body, "root");
}

TEST_F(FakeHttpServerTest, RoutesPickTheMostSpecificMatch) {
    // Registering the same method and path again replaces the earlier answer, so "first" must not
    // appear below.
    server_.route("GET", "/a", FakeResponse::text("first"));
    server_.route("GET", "/a", FakeResponse::text("exact"));
    server_.route_prefix("GET", "/a", FakeResponse::text("prefix a"));
    server_.route_prefix("GET", "/a/b/", FakeResponse::text("prefix a/b"));
    server_.route("POST", "/p", FakeResponse::text("post only"));
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // An exact route beats a prefix, and the longer of two matching prefixes wins: "/a/b/c" fits
    // both "/a" and "/a/b/" and gets the latter. The query takes no part in the match. "/p" exists
    // for POST only, so a GET finds no route.
    const Case cases[] = {
        {"/a", 200, "exact"},           {"/a?x=1", 200, "exact"},    {"/a/c", 200, "prefix a"},
        {"/a/b/c", 200, "prefix a/b"}, {"/p", 404, "no route for GET /p"}, {"/zzz", 404, "no route for GET /zzz"},
    };
    for (const auto& c : cases) {
        auto r = get(server_.url(c.path));
        ASSERT_TRUE(r.ok()) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->body, c.body) << c.path;
    }
    // The GET route also answers HEAD: Content-Length tells the size of "exact", 5 bytes, while no
    // body is sent.
    auto h = head(server_.url("/a"));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->status, 200);
    EXPECT_EQ(h->headers.get("Content-Length"), "5");
    EXPECT_TRUE(h->body.empty());
}

TEST_F(FakeHttpServerTest, RangesOfFilesAndFixedBodies) {
    const TempDir scratch("fake-http");
    const auto& dir = scratch.path();
    // The temporary stream closes at the end of the statement, so the data is on disk before any
    // request reads it.
    std::ofstream(dir / "data.bin", std::ios::binary) << "0123456789";
    server_.route_file("GET", "/file", dir / "data.bin");
    server_.route_dir("/dir/", dir);
    server_.route("GET", "/fixed", FakeResponse::text("0123456789"));
    server_.route("GET", "/whole", FakeResponse::text("0123456789")).ignore_ranges();
    struct Case {
        std::string path;
        std::string range;
        int status;
        std::string body;
        std::string content_range;
    };
    // The body has 10 bytes, at positions 0 to 9. "bytes=-3" means the last three, 7 to 9, and an
    // end past the body, as in "8-100", is cut back to 9. A start at 10 lies beyond the last byte
    // and gives 416 with only the total size. A route that ignores ranges sends everything with
    // status 200.
    const Case cases[] = {
        {"/file", "", 200, "0123456789", ""},
        {"/file", "bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"/file", "bytes=7-", 206, "789", "bytes 7-9/10"},
        {"/file", "bytes=-3", 206, "789", "bytes 7-9/10"},
        {"/file", "bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"/file", "bytes=10-", 416, "", "bytes */10"},
        {"/dir/data.bin", "bytes=0-0", 206, "0", "bytes 0-0/10"},
        {"/fixed", "bytes=5-", 206, "56789", "bytes 5-9/10"},
        {"/whole", "bytes=5-", 200, "0123456789", ""},
    };
    for (const auto& c : cases) {
        net::HttpHeaders headers;
        // An empty range in the table stands for a request without the header.
        if (!c.range.empty()) headers.set("Range", c.range);
        auto r = get(server_.url(c.path), headers);
        ASSERT_TRUE(r.ok()) << c.path << " " << c.range;
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.range;
        EXPECT_EQ(r->body, c.body) << c.path << " " << c.range;
        // An absent header reads as an empty string, which is how the table marks replies that
        // must not carry one.
        EXPECT_EQ(r->headers.get("Content-Range").value_or(""), c.content_range) << c.path << " " << c.range;
    }
    auto missing = get(server_.url("/dir/nothing.bin"));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404);
}

TEST_F(FakeHttpServerTest, IfRangeAndUnsizedBodies) {
    const TempDir scratch("fake-http-v");
    const auto& dir = scratch.path();
    std::ofstream(dir / "data.bin", std::ios::binary) << "0123456789";
    server_.route_file("GET", "/file", dir / "data.bin").with_etag();
    server_.route("GET", "/dated", [](const RecordedRequest&) {
        return FakeResponse::text("abcdef").header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT").with_ranges();
    });
    server_.route("GET", "/unsized", FakeResponse::text(std::string(40000, 'u')).unsized());

    // The tag is made by the server, so a plain request has to fetch it before the table below can
    // use it.
    auto plain = get(server_.url("/file"));
    ASSERT_TRUE(plain.ok());
    const std::string etag = plain->headers.get("ETag").value_or("");
    ASSERT_EQ(etag.front(), '"');
    struct Case {
        std::string path;
        std::string if_range;
        int status;
        std::string body;
    };
    // The range is honoured only when If-Range matches the current validator; otherwise the whole
    // body comes with 200. A weak tag, marked "W/", does not match even with the same value,
    // because If-Range needs a strong comparison. The date must match too.
    const Case cases[] = {
        {"/file", etag, 206, "6789"},
        {"/file", "\"other\"", 200, "0123456789"},
        {"/file", "W/" + etag, 200, "0123456789"},
        {"/dated", "Mon, 01 Jan 2024 00:00:00 GMT", 206, "ef"},
        {"/dated", "Tue, 02 Jan 2024 00:00:00 GMT", 200, "abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.if_range);
        net::HttpHeaders headers;
        // The starting points leave "6789" of the ten digits and "ef" of "abcdef".
        headers.set("Range", c.path == "/file" ? "bytes=6-" : "bytes=4-");
        headers.set("If-Range", c.if_range);
        auto r = get(server_.url(c.path), headers);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }

    // With no length announced, the body must arrive chunked, and the client has to join the
    // chunks back into the same 40000 bytes.
    auto unsized = get(server_.url("/unsized"));
    ASSERT_TRUE(unsized.ok());
    EXPECT_FALSE(unsized->headers.get("Content-Length"));
    EXPECT_EQ(unsized->headers.get("Transfer-Encoding"), "chunked");
    EXPECT_EQ(unsized->body, std::string(40000, 'u'));
}

TEST_F(FakeHttpServerTest, InjectedBehaviourCanBeLimitedAndHealed) {
    auto route = server_.route("GET", "/r", FakeResponse::text("fine"));
    // The failure is used up after two requests, so the third gets the route's normal answer
    // without a call to heal().
    route.fail_with(503).times(2);
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) statuses.push_back(get(server_.url("/r"))->status);
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200}));

    // Corruption keeps the length and changes the content, so a reader that checks only the size
    // would not notice it.
    route.fault(FakeFault::CorruptBody);
    auto corrupt = get(server_.url("/r"));
    ASSERT_TRUE(corrupt.ok());
    ASSERT_EQ(corrupt->body.size(), 4u);
    EXPECT_NE(corrupt->body, "fine");
    route.heal();
    EXPECT_EQ(get(server_.url("/r"))->body, "fine");

    route.delay(300ms);
    // The clock starts before the request is sent, so the measured time includes the whole delay.
    // Only a lower bound is checked, as a busy machine may take longer.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(get(server_.url("/r"))->body, "fine");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

    // A trickle: the whole body, 64 bytes per 100 ms.
    const std::string body(200, 't');
    auto slow = server_.route("GET", "/slow", FakeResponse::text(body));
    slow.fault(FakeFault::Trickle);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(get(server_.url("/slow"))->body, body);
    // 200 bytes go out as 64, 64, 64 and 8: four pieces at 100 ms each make at least 400 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 400ms);
    EXPECT_EQ(head(server_.url("/slow"))->status, 200);
}

TEST_F(FakeHttpServerTest, HandlersSeeTheRecordedRequest) {
    // The handler builds its reply from the request: the 3 bytes of "abc" give {"len":3}, and the
    // query arrives without its question mark.
    server_.route("PUT", "/h", [](const RecordedRequest& req) {
        return FakeResponse::json("{\"len\":" + std::to_string(req.body.size()) + "}", 202).header("X-Q", req.query);
    });
    auto r = block_on(rt_, client_.send(HttpRequest::make(net::HttpMethod::Put, server_.url("/h?k=v"), "abc")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 202);
    EXPECT_EQ(r->body, "{\"len\":3}");
    EXPECT_EQ(r->headers.get("X-Q"), "k=v");
    EXPECT_EQ(r->headers.get("Content-Type"), "application/json");
    // A wait of zero is enough because the request is recorded before its reply reaches the
    // client.
    EXPECT_TRUE(server_.wait_for_requests(1, 0ms));
    // Requests are looked up by path alone, so "/h?k=v" is found under "/h".
    EXPECT_EQ(server_.requests_to("/h").size(), 1u);
    server_.clear_requests();
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(FakeHttpServerTest, RefusingConnectionsAndListeningAgain) {
    server_.route("GET", "/up", FakeResponse::text("up"));
    ASSERT_TRUE(get(server_.url("/up")).ok());  // leaves a pooled connection behind
    const auto port = server_.port();

    // Refusing must also cut the pooled connection; otherwise the next request could reuse it and
    // succeed.
    server_.refuse_connections();
    auto refused = get(server_.url("/up"));
    ASSERT_FALSE(refused.ok());
    // The lookup gives a null pointer when the error is of another type, so this stops the case
    // before the next line dereferences it.
    ASSERT_NE(refused.error().find<net::HttpError>(), nullptr);
    EXPECT_EQ(refused.error().find<net::HttpError>()->kind(), net::HttpErrorKind::Connect);

    server_.accept_connections();
    // Keeping the port means that URLs handed out earlier still work, and the route registered
    // before the refusal still answers.
    EXPECT_EQ(server_.port(), port);
    auto again = get(server_.url("/up"));
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(again->body, "up");
}

}  // namespace
}  // namespace tarnel::testkit

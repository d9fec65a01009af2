/*
 * Drives the HTTP client over loopback against a scripted fake server and checks both what the
 * caller gets back and what the server recorded. Most tests register routes, then send through the
 * fixture, which blocks the test thread until the answer is there, so requests sent one after
 * another are recorded in that order. Tests of concurrency, cancellation and shutdown spawn
 * coroutines on the runtime instead and hand outcomes back under a mutex and condition variable.
 * They first wait until the server has seen the requests, so that a cancel or a stop meets a
 * transfer already under way.
 */
#include "tarnel_net/http/HttpClient.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "tarnel_net/http/TransferLimit.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::net {
namespace {

using namespace std::chrono_literals;
using testkit::FakeFault;
using testkit::FakeResponse;

// Members are destroyed in reverse order: the client goes first, then the server, then the runtime
// that ran the sends.
class HttpClientTest : public ::testing::Test {
protected:
    Result<HttpResponse> send(HttpRequest req) { return send_with(client_, std::move(req)); }
    // Blocks the test thread until the send completes on the fixture's runtime, so a sink or
    // source may capture the test's locals by reference. The request is taken by value: a test
    // that passes a named request keeps its own copy.
    Result<HttpResponse> send_with(const HttpClient& client, HttpRequest req) {
        return testkit::block_on(rt_, client.send(std::move(req)));
    }

    rt::Runtime rt_{2};
    testkit::FakeHttpServer server_;
    // Built without a proxy, so an http_proxy variable in the environment can't divert the
    // loopback requests. The agent and the X-Default header are there for the header tests to find
    // or override.
    HttpClient client_ = HttpClient::builder()
                             .no_proxy()
                             .user_agent("tarnel-test/1.0")
                             .default_header("X-Default", "d")
                             .build();
};

// Returns a reference into `r`, so the result must outlive it. A success, or an error with no
// HttpError in it, yields a static fallback of kind Other rather than a null. A test expecting
// Other therefore needs a second check, as the URL comparison in TransportFailuresAreTypedErrors
// gives it.
const HttpError& http_error(const Result<HttpResponse>& r) {
    static const HttpError none(HttpErrorKind::Other, "", "request did not fail");
    if (r.ok()) return none;
    const auto* e = r.error().find<HttpError>();
    return e ? *e : none;
}

TEST_F(HttpClientTest, GetSendsHeadersAndReadsTheAnswer) {
    server_.route("GET", "/hello", FakeResponse::text("hi there").header("X-Reply", "yes"));

    auto r = send(HttpRequest::get(server_.url("/hello?a=1&b=two")).header("X-Token", "secret"));

    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "hi there");
    // Sent as X-Reply and looked up in lower case: header names compare without regard to case.
    EXPECT_EQ(r->headers.get("x-reply"), "yes");
    // With no redirect, the response's URL is the requested one, query included. The server
    // records path and query apart, without the question mark.
    EXPECT_EQ(r->url, server_.url("/hello?a=1&b=two"));
    auto seen = server_.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/hello");
    EXPECT_EQ(seen.query, "a=1&b=two");
    EXPECT_EQ(seen.header("X-Token"), "secret");
    EXPECT_EQ(seen.header("User-Agent"), "tarnel-test/1.0");
    EXPECT_EQ(seen.header("X-Default"), "d");
}

TEST_F(HttpClientTest, RequestHeadersOverrideClientDefaults) {
    server_.route("GET", "/h", FakeResponse::text("ok"));
    // The names are in lower case on purpose: an override has to replace the default X-Default
    // although the spelling differs.
    auto r = send(HttpRequest::get(server_.url("/h")).header("user-agent", "mine").header("x-default", "own"));
    ASSERT_TRUE(r.ok());
    auto seen = server_.requests().at(0);
    EXPECT_EQ(seen.header("User-Agent"), "mine");
    EXPECT_EQ(seen.header("X-Default"), "own");
}

TEST_F(HttpClientTest, MethodsCarryTheirBody) {
    // One route answers all the methods and echoes method and body, so a wrong verb or a lost body
    // shows in the answer. The 201 shows that the status comes from the handler.
    server_.route("*", "/echo", [](const testkit::RecordedRequest& req) {
        return FakeResponse::text(req.method + ":" + req.body, 201);
    });
    struct Case {
        HttpMethod method;
        std::string body;
        std::string expected;
    };
    // The empty POST matters as much as the full ones: it must still go out as a POST and
    // complete, giving "POST:" with nothing after the colon.
    const Case cases[] = {
        {HttpMethod::Post, R"({"a":1})", R"(POST:{"a":1})"},
        {HttpMethod::Post, "", "POST:"},
        {HttpMethod::Put, "put body", "PUT:put body"},
        {HttpMethod::Patch, "patch", "PATCH:patch"},
        {HttpMethod::Delete, "", "DELETE:"},
        {HttpMethod::Get, "", "GET:"},
    };
    for (const auto& c : cases) {
        auto r = send(HttpRequest::make(c.method, server_.url("/echo"), c.body));
        ASSERT_TRUE(r.ok()) << to_string(c.method) << ": " << r.error().display();
        EXPECT_EQ(r->status, 201);
        EXPECT_EQ(r->body, c.expected);
    }
    // No implicit form content type or 100-continue on bodies.
    for (const auto& seen : server_.requests()) {
        EXPECT_FALSE(seen.header("Content-Type")) << seen.method;
        EXPECT_FALSE(seen.header("Expect")) << seen.method;
    }
}

TEST_F(HttpClientTest, LargePostBodyArrivesWhole) {
    server_.route("POST", "/upload", [](const testkit::RecordedRequest& req) {
        return FakeResponse::text(std::to_string(req.body.size()));
    });
    // 3 << 20 is 3145728 bytes. Every 4099th byte is changed to a letter that depends on its
    // offset: 0 gives 'a', 4099 gives 'r' (4099 % 26 = 17), 8198 gives 'i'. As 4099 is no power of
    // two, the marks drift against power-of-two buffer sizes, and a block that was lost, repeated
    // or swapped breaks the comparison below.
    std::string big(3 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = char('a' + i % 26);
    auto r = send(HttpRequest::post(server_.url("/upload"), big).header("Content-Type", "application/octet-stream"));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->body, std::to_string(big.size()));
    // The echoed size alone would miss reordered data, so the recorded body is compared byte for
    // byte.
    EXPECT_EQ(server_.requests().at(0).body, big);
    EXPECT_EQ(server_.requests().at(0).header("Content-Type"), "application/octet-stream");
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseUntilAskedOtherwise) {
    server_.route("GET", "/missing", FakeResponse::text("nope", 404));
    server_.route("GET", "/broken", FakeResponse::text("oops", 500));
    server_.route("GET", "/fine", FakeResponse::text("ok", 204));

    // A 404 is a successful Result: the transfer worked, and the body stays readable. Only
    // error_for_status() turns the status into an error.
    auto missing = send(HttpRequest::get(server_.url("/missing")));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->body, "nope");
    auto err = missing->error_for_status();
    ASSERT_FALSE(err.ok());
    // The error has its own type, HttpStatusError, apart from the HttpError of failed transfers.
    // The pointer is asserted first because the next line dereferences it.
    ASSERT_NE(err.error().find<HttpStatusError>(), nullptr);
    EXPECT_EQ(err.error().find<HttpStatusError>()->status(), 404);
    EXPECT_EQ(err.error().display(), "HTTP status client error (404 Not Found) for url (" + server_.url("/missing") + ")");

    auto broken = send(HttpRequest::get(server_.url("/broken")));
    ASSERT_TRUE(broken.ok());
    // The wording depends on the class of the status: 4xx reads "client error", 5xx reads "server
    // error".
    EXPECT_EQ(broken->error_for_status().error().display(),
              "HTTP status server error (500 Internal Server Error) for url (" + server_.url("/broken") + ")");

    auto fine = send(HttpRequest::get(server_.url("/fine")));
    ASSERT_TRUE(fine.ok());
    EXPECT_TRUE(fine->error_for_status().ok());
}

TEST_F(HttpClientTest, RedirectsAreFollowedUnlessTurnedOff) {
    server_.route("GET", "/old", FakeResponse::with_status(302).header("Location", "/new"));
    server_.route("GET", "/new", FakeResponse::text("moved here"));

    auto followed = send(HttpRequest::get(server_.url("/old")));
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "moved here");
    // The relative Location "/new" is resolved against the request's URL, and the response reports
    // where the chain ended, not where it began.
    EXPECT_EQ(followed->url, server_.url("/new"));
    EXPECT_FALSE(followed->headers.contains("Location"));  // headers of the final answer only

    // With a maximum of 0 the redirect itself is the answer: the 302 comes back as a success with
    // its Location, not as an error about too many redirects.
    auto stay = HttpClient::builder().no_proxy().max_redirects(0).build();
    auto kept = send_with(stay, HttpRequest::get(server_.url("/old")));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->status, 302);
    EXPECT_EQ(kept->headers.get("Location"), "/new");
}

TEST_F(HttpClientTest, DecompressionIsOfferedExceptForRanges) {
    server_.route("GET", "/f", FakeResponse::text("0123456789"));
    ASSERT_TRUE(send(HttpRequest::get(server_.url("/f"))).ok());
    // Both ends of a byte range are inclusive, so 2-4 of "0123456789" is the three bytes "234". A
    // slice of a compressed body could not be decoded by itself, which is why a ranged request
    // must not offer gzip.
    auto ranged = send(HttpRequest::get(server_.url("/f")).header("Range", "bytes=2-4"));
    ASSERT_TRUE(ranged.ok());
    EXPECT_EQ(ranged->status, 206);
    EXPECT_EQ(ranged->body, "234");
    auto plain = HttpClient::builder().no_proxy().decompression(Decompression::Off).build();
    ASSERT_TRUE(send_with(plain, HttpRequest::get(server_.url("/f"))).ok());

    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 3u);
    // An absent header becomes an empty string, in which "gzip" isn't found, so the check fails
    // instead of reading an empty optional. The indexes follow the order of the sends: plain,
    // ranged, decompression off.
    EXPECT_NE(seen[0].header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
    EXPECT_FALSE(seen[1].header("Accept-Encoding"));
    EXPECT_FALSE(seen[2].header("Accept-Encoding"));
}

TEST_F(HttpClientTest, NoProxyClientIgnoresProxyEnvironment) {
    server_.route("GET", "/direct", FakeResponse::text("direct"));
    // A proxy that refuses connections: any use of it fails the request.
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
    ::setenv("all_proxy", "http://127.0.0.1:1", 1);
    // The variables belong to the whole process, so both sends run first, the variables are
    // removed next, and the asserts come last. A failing ASSERT returns from the test and would
    // otherwise leave the proxy set for the tests after it.
    auto direct = send(HttpRequest::get(server_.url("/direct")));
    // A default-built client, constructed while the variables are set, is the counter-check: its
    // failure shows that the proxy setting really takes effect and that no_proxy() is what spares
    // the other client.
    auto via_env = send_with(HttpClient(), HttpRequest::get(server_.url("/direct")));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("all_proxy");

    ASSERT_TRUE(direct.ok()) << direct.error().display();
    EXPECT_EQ(direct->body, "direct");
    EXPECT_FALSE(via_env.ok()) << "the environment's proxy was not used by the default client";
}

TEST_F(HttpClientTest, TransportFailuresAreTypedErrors) {
    // The delay is far longer than both the client's 300 ms time-out and the 2 s bound in the
    // loop, so a passing case means that the client gave up, not that the server answered.
    server_.route("GET", "/slow", FakeResponse::text("late")).delay(3s);
    server_.route("GET", "/hang", FakeResponse::text("never")).fault(FakeFault::Hang);
    server_.route("GET", "/reset", FakeResponse::text("x")).fault(FakeFault::Reset);
    server_.route("GET", "/short", FakeResponse::text(std::string(1000, 'a'))).fault(FakeFault::TruncateBody);
    server_.route("GET", "/long", FakeResponse::text("abc")).fault(FakeFault::LongContentLength);
    struct Case {
        std::string name;
        std::string url;
        HttpErrorKind kind;
    };
    // The kinds separate the stages of a transfer: no connection is Connect, no answer in time is
    // Timeout, and a connection that breaks off or delivers less than announced is Io. An
    // incomplete body must not come back as a short success.
    const Case cases[] = {
        {"refused", "http://127.0.0.1:1/x", HttpErrorKind::Connect},
        {"slow answer", server_.url("/slow"), HttpErrorKind::Timeout},
        {"hung answer", server_.url("/hang"), HttpErrorKind::Timeout},
        {"reset", server_.url("/reset"), HttpErrorKind::Io},
        {"truncated body", server_.url("/short"), HttpErrorKind::Io},
        {"length beyond body", server_.url("/long"), HttpErrorKind::Io},
        {"bad scheme", "ftp://127.0.0.1/x", HttpErrorKind::Other},
    };
    auto client = HttpClient::builder().no_proxy().timeout(300ms).build();
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        auto r = send_with(client, HttpRequest::get(c.url));
        ASSERT_FALSE(r.ok()) << c.name;
        const auto& e = http_error(r);
        EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << r.error().display();
        // The error carries the requested URL. For the bad scheme this also proves that a real
        // HttpError was found, since the fallback of http_error() has kind Other too but not this
        // URL.
        EXPECT_EQ(e.url(), c.url) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name;
    }
}

// Every client has a connect time-out and a stall limit, the defaults when its
// builder sets none. A peer that takes the connection and then neither answers
// nor takes more of an upload fails the transfer at the stall limit.
TEST_F(HttpClientTest, StalledTransfersFailAtTheStallLimit) {
    EXPECT_EQ(HttpClient().options().connect_timeout, kDefaultConnectTimeout);
    EXPECT_EQ(HttpClient().options().stall, kDefaultStallLimit);

    server_.route("GET", "/hang", FakeResponse::text("never")).fault(FakeFault::Hang);
    // Listens but never accepts: the kernel takes the connection and buffers
    // what it can of the body, then nothing moves.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zero-initialised, so the port is 0 and the kernel picks a free one; getsockname() then
    // writes the chosen port back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Both input and output: it holds the room in `address` before the call and the size written
    // after it.
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The port is stored in network byte order and has to be converted before it is printed into
    // the URL.
    const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upload";

    HttpRequest upload = HttpRequest::make(HttpMethod::Put, silent);
    // 256 MiB, meant to be far more than the socket buffers take, so that the upload stalls with
    // most of the body unsent.
    constexpr std::size_t kBody = std::size_t{256} << 20;
    // Shared, because the source moves away with the request while the test still reads the
    // counter at the end.
    auto sent = std::make_shared<std::size_t>(0);
    upload.source_length = kBody;
    // Fills as much of the buffer as the body still needs and returns the count. Once all of kBody
    // has been handed out, `n` is 0.
    upload.source = [sent](char* buffer, std::size_t room) -> Result<std::size_t> {
        const std::size_t n = std::min(room, kBody - *sent);
        std::fill_n(buffer, n, 'u');
        *sent += n;
        return n;
    };
    struct Case {
        const char* name;
        HttpRequest request;
    } cases[] = {{"no answer", HttpRequest::get(server_.url("/hang"))}, {"upload not taken", std::move(upload)}};
    auto client = HttpClient::builder().no_proxy().stall_limit({1, 1s}).build();
    for (auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        // Moves the request out of its case, so the loop variable isn't const and each case can be
        // sent only once.
        auto r = send_with(client, std::move(c.request));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(http_error(r).kind(), HttpErrorKind::Timeout) << c.name << ": " << r.error().display();
        // A whole-request time-out has the kind Timeout as well, so the text is what shows that
        // the stall limit ended the transfer.
        EXPECT_NE(r.error().display().find("too slow"), std::string::npos) << c.name << ": " << r.error().display();
        // curl averages the speed over the last few seconds: a transfer that
        // moved bytes just before it stopped fails some seconds after the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 12s) << c.name;
    }
    // The source was not drained, so the failure came in the middle of the upload and not while
    // waiting for an answer to a complete one. The listener stays open until here, as closing it
    // earlier could end the connection and give a different error.
    EXPECT_LT(*sent, kBody);
    ::close(listener);
}

TEST_F(HttpClientTest, ConnectionRefusedReadsLikeTheOsError) {
    auto r = send(HttpRequest::get("http://127.0.0.1:1/x"));
    ASSERT_FALSE(r.ok());
    // The full text is fixed here: the action, the URL in brackets, then the system's own wording
    // as the cause.
    EXPECT_EQ(r.error().display(), "error sending request for url (http://127.0.0.1:1/x): Connection refused");
}

TEST_F(HttpClientTest, PerRequestTimeoutOverridesTheClient) {
    server_.route("GET", "/slow", FakeResponse::text("late")).delay(400ms);
    auto relaxed = HttpClient::builder().no_proxy().timeout(100ms).build();
    auto req = HttpRequest::get(server_.url("/slow"));
    // The answer takes 400 ms: too long for the client's 100 ms, well within the request's 3000
    // ms. Success is possible only if the request's value replaces the client's; taking the
    // smaller of the two would fail.
    req.timeout = 3000ms;
    auto r = send_with(relaxed, req);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->body, "late");
}

TEST_F(HttpClientTest, BufferedBodyIsBounded) {
    server_.route("GET", "/big", FakeResponse::text(std::string(5000, 'b')));
    struct Case {
        std::string name;
        std::size_t client_limit;
        std::optional<std::size_t> request_limit;
        bool fits;
    };
    // The body is 5000 bytes and the limit is inclusive: 5000 fits, 4999 does not. A request's
    // limit replaces the client's in both directions, so 8000 lets the body through although the
    // client allows only 10. With nullopt the client's limit stands.
    const Case cases[] = {
        {"client limit below", 1000, std::nullopt, false},
        {"client limit exact", 5000, std::nullopt, true},
        {"request limit below", 1 << 20, 4999, false},
        {"request limit above", 10, 8000, true},
    };
    for (const auto& c : cases) {
        auto client = HttpClient::builder().no_proxy().max_body_size(c.client_limit).build();
        auto req = HttpRequest::get(server_.url("/big"));
        req.max_body_size = c.request_limit;
        auto r = send_with(client, req);
        if (c.fits) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
            EXPECT_EQ(r->body.size(), 5000u) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(http_error(r).kind(), HttpErrorKind::TooLarge) << c.name;
        }
    }
}

TEST_F(HttpClientTest, SinkReceivesTheBodyInChunks) {
    std::string payload(1 << 20, '\0');
    // The values repeat every 251 bytes, which doesn't divide power-of-two chunk sizes, so chunks
    // out of order don't match. The pattern also contains zero bytes (the first one is 0), so
    // treating the data as a C string would cut it short.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 31 % 251);
    server_.route("GET", "/blob", FakeResponse::text(payload));

    std::string received;
    int chunks = 0;
    int status_seen = 0;
    auto req = HttpRequest::get(server_.url("/blob"));
    req.max_body_size = 16;  // limits buffered bodies only
    // The head is passed along with the chunks, so a sink can look at the status before it accepts
    // data. Returning an empty Result lets the transfer go on.
    req.sink = [&](const HttpResponse& head, std::string_view chunk) -> Result<void> {
        status_seen = head.status;
        received.append(chunk);
        ++chunks;
        return {};
    };
    auto r = send(req);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->status, 200);
    // What went to the sink is not buffered a second time: the final response has the status but
    // no body.
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(status_seen, 200);
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(received, payload);
}

// Each thread has its own copy, so the flag reads true only on a thread that ran the start
// function itself.
thread_local bool t_pool_thread_start_ran = false;

// A client's own pool driven by a bulk thread runs the pool thread start on it
// before any transfer, as the threads of the pools do; a usual one does not.
// A sink runs on that thread.
TEST_F(HttpClientTest, OwnPoolOfBulkWorkRunsThePoolThreadStart) {
    server_.route("GET", "/t", FakeResponse::text("t"));
    rt::set_pool_thread_start([] { t_pool_thread_start_ran = true; });
    // The start function is global state. The destructor clears it on each way out of the test, a
    // failed ASSERT included, so later tests don't run it.
    struct Unset {
        ~Unset() { rt::set_pool_thread_start(nullptr); }
    } unset;
    const std::pair<TransferThread, bool> cases[] = {{TransferThread::Usual, false}, {TransferThread::Bulk, true}};
    for (const auto& [thread, started] : cases) {
        SCOPED_TRACE(started ? "bulk" : "usual");
        // Built inside the loop, after the start function was set, so that a thread started for
        // this pool finds it in place.
        HttpClient own = HttpClient::builder().no_proxy().own_connection_pool(2, thread).build();
        // Optional, so that a sink that never ran is told apart from one that saw false: an empty
        // value equals neither expected result.
        std::optional<bool> seen;
        auto req = HttpRequest::get(server_.url("/t"));
        req.sink = [&](const HttpResponse&, std::string_view) -> Result<void> {
            seen = t_pool_thread_start_ran;
            return {};
        };
        auto r = send_with(own, req);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(seen, started);
    }
}

// An error type that the HTTP code doesn't know. Finding it again in a failed send proves that the
// callback's own error is kept as the cause and not flattened into text.
struct DiskFullError final : ErrorValue {
    std::string display() const override { return "disk full"; }
};

TEST_F(HttpClientTest, SinkErrorAbortsTheTransfer) {
    server_.route("GET", "/blob", FakeResponse::text(std::string(1 << 20, 'z')));
    std::size_t received = 0;
    auto req = HttpRequest::get(server_.url("/blob"));
    req.sink = [&](const HttpResponse&, std::string_view chunk) -> Result<void> {
        received += chunk.size();
        // Fails on the first chunk. The count is taken before the error is returned, so `received`
        // covers what was delivered, and staying below 1048576 shows that the rest of the body was
        // not.
        return DiskFullError{};
    };
    auto r = send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(http_error(r).kind(), HttpErrorKind::Aborted);
    EXPECT_NE(r.error().find<DiskFullError>(), nullptr);
    EXPECT_LT(received, std::size_t{1} << 20);
}

// A streamed body: sent whole with its announced length, or, when the source
// fails, the transfer ends with the source's error as the cause.
TEST_F(HttpClientTest, SourceStreamsTheBodyOrAbortsTheTransfer) {
    server_.route("PUT", "/upload", FakeResponse::with_status(201));
    const std::string payload(300000, 'q');
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing source" : "whole body");
        // Both rounds use the same server, so the record is cleared to let requests_to() below
        // count this round only.
        server_.clear_requests();
        std::size_t at = 0;
        auto req = HttpRequest::make(HttpMethod::Put, server_.url("/upload"));
        req.source_length = payload.size();
        req.source = [&](char* buffer, std::size_t room) -> Result<std::size_t> {
            // Fails only after at least 4096 bytes have been handed over, so the error strikes in
            // the middle of the body and not before it starts.
            if (fail && at >= 4096) return DiskFullError{};
            // Small pieces force many calls. With enough room, 300000 bytes go out as 73 pieces of
            // 4096 (299008 bytes) and a last one of 992; a further call would return 0.
            const std::size_t n = std::min({room, std::size_t{4096}, payload.size() - at});
            std::copy_n(payload.data() + at, n, buffer);
            at += n;
            return n;
        };
        auto r = send(req);
        if (fail) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(http_error(r).kind(), HttpErrorKind::Aborted);
            EXPECT_NE(r.error().find<DiskFullError>(), nullptr);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(r->status, 201);
        const auto got = server_.requests_to("/upload");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, "PUT");
        // The length given in source_length goes out as Content-Length, here 300000.
        EXPECT_EQ(got[0].header("Content-Length"), std::to_string(payload.size()));
        EXPECT_EQ(got[0].body, payload);
    }
}

TEST_F(HttpClientTest, HundredConcurrentRequestsGetTheirOwnAnswers) {
    server_.route("GET", "/n", [](const testkit::RecordedRequest& req) { return FakeResponse::text("answer " + req.query); });
    constexpr int count = 100;
    struct Tally {
        std::mutex mutex;
        std::condition_variable cv;
        int done = 0;
        int matched = 0;
    } tally;
    // Captureless: a coroutine must not read the captures of a temporary lambda.
    auto one = [](const HttpClient& client, std::string base, int i, Tally& t) -> rt::Task<void> {
        auto r = co_await client.send(HttpRequest::get(base + "/n?" + std::to_string(i)));
        // Taken after the co_await, so the mutex is never held while the coroutine is suspended.
        std::lock_guard lock(t.mutex);
        if (r.ok() && r->body == "answer " + std::to_string(i)) ++t.matched;
        ++t.done;
        // Notified with the lock held: the test can't see the last count, return and destroy the
        // condition variable while this call is still using it.
        t.cv.notify_all();
    };
    // Each request carries its number as the query, so request 7 must get "answer 7". An answer
    // delivered to the wrong waiter lowers `matched` but not `done`, and shows up as a mismatch
    // instead of a time-out.
    for (int i = 0; i < count; ++i) rt::spawn(rt_.executor(), one(client_, server_.base_url(), i, tally));
    std::unique_lock lock(tally.mutex);
    ASSERT_TRUE(tally.cv.wait_for(lock, 20s, [&] { return tally.done == count; }));
    EXPECT_EQ(tally.matched, count);
}

TEST_F(HttpClientTest, CopiesShareKeptAliveConnections) {
    server_.route("GET", "/k", FakeResponse::text("k"));
    HttpClient copy = client_;
    ASSERT_TRUE(send(HttpRequest::get(server_.url("/k"))).ok());
    ASSERT_TRUE(send_with(copy, HttpRequest::get(server_.url("/k"))).ok());
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The second send starts after the first has ended, so an idle connection is there to be
    // reused. Equal connection values on the server's side show that the copy shares the
    // original's pool.
    EXPECT_EQ(seen[0].connection, seen[1].connection);
}

TEST_F(HttpClientTest, CancellingTheAwaitAbortsTheTransfer) {
    server_.route("GET", "/hang", FakeResponse::text("never")).fault(FakeFault::Hang);
    namespace asio = boost::asio;

    // Cancellation through a signal: the send completes with Aborted.
    asio::cancellation_signal signal;
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<HttpResponse>> outcome;
    auto ex = rt_.executor();
    asio::co_spawn(
        ex,
        [&]() -> rt::Task<void> {
            auto r = co_await client_.send(HttpRequest::get(server_.url("/hang")));
            std::lock_guard lock(mutex);
            outcome.emplace(std::move(r));
            cv.notify_all();
        },
        asio::bind_cancellation_slot(signal.slot(), [](std::exception_ptr) {}));
    // Once the server has the request, the send is waiting for its answer, so the signal hits a
    // running transfer.
    ASSERT_TRUE(server_.wait_for_requests(1, 5s));
    asio::post(ex, [&] { signal.emit(asio::cancellation_type::terminal); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return outcome.has_value(); }));
    }
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(http_error(*outcome).kind(), HttpErrorKind::Aborted);

    // A race against a timer: the losing send is cancelled promptly.
    using namespace asio::experimental::awaitable_operators;
    const auto started = std::chrono::steady_clock::now();
    // The operator yields a variant whose index names the winner: 0 for the send, 1 for the timer.
    // It waits for the cancelled loser to finish too, so the time bound below also covers the end
    // of the hung send. The lambda may capture here because the temporary lives until block_on()
    // has returned.
    auto winner = testkit::block_on(rt_, [&]() -> rt::Task<std::size_t> {
        auto v = co_await (client_.send(HttpRequest::get(server_.url("/hang"))) || rt::sleep(100ms));
        co_return v.index();
    }());
    EXPECT_EQ(winner, 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// A client built stopped by its owner's token: answers come as usual until
// the stop, which ends a waiting transfer at once, whoever waits for it (a
// copy of the client included), and fails a later one without sending it.
TEST_F(HttpClientTest, TheOwnersStopEndsEveryTransferOfTheClient) {
    server_.route("GET", "/hang", FakeResponse::text("never")).fault(FakeFault::Hang);
    server_.route("GET", "/k", FakeResponse::text("k"));
    const rt::CancellationToken stop;
    const HttpClient client = HttpClient::builder().no_proxy().stopped_by(stop).build();
    // Copied before the stop, so the test shows that the stop reaches copies that already exist.
    const HttpClient copy = client;
    auto answered = send_with(client, HttpRequest::get(server_.url("/k")));
    ASSERT_TRUE(answered.ok()) << answered.error().display();
    EXPECT_EQ(answered->body, "k");

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Result<HttpResponse>> outcomes;
    // The same captureless form as in the concurrency test: what the coroutine uses comes in as
    // parameters, the URL by value.
    auto waiting = [](const HttpClient& c, std::string url, std::mutex& m, std::condition_variable& v,
                      std::vector<Result<HttpResponse>>& out) -> rt::Task<void> {
        auto r = co_await c.send(HttpRequest::get(url));
        std::lock_guard lock(m);
        out.push_back(std::move(r));
        v.notify_all();
    };
    rt::spawn(rt_.executor(), waiting(client, server_.url("/hang"), mutex, cv, outcomes));
    rt::spawn(rt_.executor(), waiting(copy, server_.url("/hang"), mutex, cv, outcomes));
    // Three requests: the answered one to /k and the two that hang. Stopping sooner could catch a
    // send that has not gone out yet.
    ASSERT_TRUE(server_.wait_for_requests(3, 5s));
    const auto stopped_at = std::chrono::steady_clock::now();
    stop.cancel();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return outcomes.size() == 2; }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2s);
    for (const auto& r : outcomes) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(http_error(r).kind(), HttpErrorKind::Aborted);
    }
    // Empties the record, so that the count of 0 below speaks for the later send alone.
    server_.clear_requests();
    auto later = send_with(copy, HttpRequest::get(server_.url("/k")));
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(http_error(later).kind(), HttpErrorKind::Aborted);
    EXPECT_EQ(server_.requests().size(), 0u) << "not sent";
    auto unstopped = send(HttpRequest::get(server_.url("/k")));
    EXPECT_TRUE(unstopped.ok()) << "another client is not stopped";
}

// A send spawned on the runtime, cancelled through a signal, whose outcome
// the test waits for. It runs on a strand, and the signal is emitted there:
// the spawn's first step is queued before any cancel, so a cancel never lands
// before the send has started, nor after it has ended.
class SpawnedSend {
public:
    // The task gets a reference to this object and writes its outcome there, and the destructor
    // does not wait. The object and the client must therefore outlive the send. The members are
    // all initialised before the body spawns the task.
    SpawnedSend(rt::Runtime& rt, const HttpClient& client, HttpRequest req)
        : ex_(boost::asio::make_strand(rt.executor())) {
        boost::asio::co_spawn(ex_, run(client, std::move(req), *this),
                              boost::asio::bind_cancellation_slot(signal_.slot(), [](std::exception_ptr) {}));
    }
    // Signals until the send ends: a signal before it awaits finds no handler.
    void cancel() {
        // At most 100 rounds of up to 50 ms, about 5 s in all, so a send that never ends can't
        // hang the test here. The caller still has to check the outcome with wait().
        for (int i = 0; i < 100 && !wait(0ms); ++i) {
            boost::asio::post(ex_, [this] {
                // Checked again on the strand: the send may have ended since the post, and because
                // run() stores the outcome on the same strand, it can't do so between this check
                // and the signal.
                if (!wait(0ms)) signal_.emit(boost::asio::cancellation_type::terminal);
            });
            // Returns as soon as the outcome is there, so a send that ends quickly costs less than
            // the full 50 ms.
            wait(50ms);
        }
    }
    // The outcome, once there within `timeout`.
    std::optional<Result<HttpResponse>> wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The predicate handles spurious wake-ups and an outcome that was stored earlier. The
        // return value isn't needed, since on a time-out the optional is still empty. With 0 ms
        // this is a plain poll.
        cv_.wait_for(lock, timeout, [&] { return outcome_.has_value(); });
        // A copy: the outcome stays in place and wait() can be called again, which cancel() relies
        // on.
        return outcome_;
    }

private:
    // Static, with the object passed as a parameter, so the frame holds all it needs and no
    // lambda's captures are involved.
    static rt::Task<void> run(const HttpClient& client, HttpRequest req, SpawnedSend& self) {
        auto r = co_await client.send(std::move(req));
        std::lock_guard lock(self.mutex_);
        self.outcome_.emplace(std::move(r));
        self.cv_.notify_all();
    }

    rt::Executor ex_;
    boost::asio::cancellation_signal signal_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Result<HttpResponse>> outcome_;
};

TEST_F(HttpClientTest, RequestsSharingALimitRunAtMostItsCountAtOnce) {
    server_.route("GET", "/hang", FakeResponse::text("never")).fault(FakeFault::Hang);
    server_.route("GET", "/quick", FakeResponse::text("quick"));
    // The group is made of the requests that hold this same object, not of those from one client:
    // a request without it is not counted.
    auto limit = std::make_shared<TransferLimit>(2);
    const auto limited = [&](const std::string& path) {
        HttpRequest req = HttpRequest::get(server_.url(path));
        req.limit = limit;
        return req;
    };
    SpawnedSend first(rt_, client_, limited("/hang"));
    SpawnedSend second(rt_, client_, limited("/hang"));
    // Both places must be taken before the third is spawned, or the third could start ahead of one
    // of the hanging requests.
    ASSERT_TRUE(server_.wait_for_requests(2, 5s));

    // The third waits in the pool; a request outside the group does not.
    SpawnedSend third(rt_, client_, limited("/quick"));
    auto outside = send(HttpRequest::get(server_.url("/quick")));
    ASSERT_TRUE(outside.ok()) << outside.error().display();
    EXPECT_FALSE(third.wait(200ms).has_value());
    // The one recorded request is the outside one; the third has not reached the server.
    EXPECT_EQ(server_.requests_to("/quick").size(), 1u);

    // A cancelled one (a waiting one too) frees its place: the third starts.
    SpawnedSend fourth(rt_, client_, limited("/quick"));
    // Cancelled while it still waits for a place: it ends with Aborted although it was never sent.
    fourth.cancel();
    auto dropped = fourth.wait(5s);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(http_error(*dropped).kind(), HttpErrorKind::Aborted);
    // Frees one of the two places while the second request keeps the other, so the third can start
    // only in the place given back.
    first.cancel();
    auto answer = third.wait(5s);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok()) << answer->error().display();
    EXPECT_EQ((*answer)->body, "quick");
    second.cancel();
    EXPECT_TRUE(second.wait(5s).has_value());
    // The outside request and the third. The cancelled fourth never reached the server, not even
    // after a place became free.
    EXPECT_EQ(server_.requests_to("/quick").size(), 2u);
    EXPECT_EQ(server_.requests_to("/hang").size(), 2u);
}

TEST_F(HttpClientTest, WaitingRequestIsHeldUntilItsLimitLetsItStart) {
    server_.route("GET", "/later", FakeResponse::text("later"));
    using Clock = TransferLimit::Clock;
    // Atomic, as the test changes the time while the limit holds a callback that reads it,
    // possibly on another thread.
    std::atomic<Clock::rep> held_until{(Clock::now() + 400ms).time_since_epoch().count()};
    // The callback gives the earliest start for a URL. A default time point is the clock's epoch,
    // which is in the past and so means no delay.
    auto limit = std::make_shared<TransferLimit>(1, [&](const std::string& url) {
        return url.find("/later") != std::string::npos ? Clock::time_point(Clock::duration(held_until.load()))
                                                      : Clock::time_point{};
    });
    HttpRequest req = HttpRequest::get(server_.url("/later"));
    req.limit = limit;

    const auto started = Clock::now();
    auto r = send(req);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->body, "later");
    // Slightly under 400 ms, because the hold was computed a little before `started` was taken.
    EXPECT_GE(Clock::now() - started, 390ms);

    // Held for good: it goes out only if cancelled first, and then never.
    held_until = Clock::time_point::max().time_since_epoch().count();
    // Sends a copy of the same request under the same limit of one. The first transfer has ended
    // and given its place back, so only the hold time keeps this one waiting.
    SpawnedSend held(rt_, client_, req);
    EXPECT_FALSE(held.wait(200ms).has_value());
    held.cancel();
    auto dropped = held.wait(5s);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(http_error(*dropped).kind(), HttpErrorKind::Aborted);
    EXPECT_EQ(server_.requests_to("/later").size(), 1u);
}

// Uses no fixture, because the test decides itself when the server and the runtime are destroyed,
// while the client outlives both.
TEST(HttpClientShutdown, RuntimeDroppedWhileATransferWaits) {
    auto server = std::make_unique<testkit::FakeHttpServer>();
    server->route("GET", "/hang", FakeResponse::text("never")).fault(FakeFault::Hang);
    HttpClient client = HttpClient::builder().no_proxy().build();
    {
        rt::Runtime runtime(1);
        // Not a detached task of the runtime (shutdown would cancel those): this
        // frame is abandoned with the runtime's queues.
        boost::asio::co_spawn(runtime.io(), [](HttpClient c, std::string url) -> rt::Task<void> {
            // The frame owns its copies of the client and the URL. The co_await must never return:
            // the runtime goes away while the task waits, and resuming it afterwards would touch a
            // destroyed executor.
            auto r = co_await c.send(HttpRequest::get(url));
            ADD_FAILURE() << "the dropped runtime resumed its task";
        }(client, server->url("/hang")), boost::asio::detached);
        // Makes sure the transfer is under way before the runtime is destroyed; otherwise the task
        // might be dropped before it had sent anything.
        ASSERT_TRUE(server->wait_for_requests(1, 5s));
    }  // the waiting task is dropped with its runtime
    server.reset();  // the transfer now fails on the curl thread, with nobody to tell
    // Leaves time for the failure to be handled while the test still runs, so that a wrong
    // resumption would show here.
    std::this_thread::sleep_for(100ms);

    // The client still works on a new runtime.
    testkit::FakeHttpServer other;
    other.route("GET", "/ok", FakeResponse::text("ok"));
    rt::Runtime runtime(1);
    // The client is the one whose earlier waiter was dropped, so success shows that the abandoned
    // transfer did not block later ones and that a client isn't bound to one runtime.
    auto r = testkit::block_on(runtime, client.send(HttpRequest::get(other.url("/ok"))));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->body, "ok");
}

}  // namespace
}  // namespace tarnel::net

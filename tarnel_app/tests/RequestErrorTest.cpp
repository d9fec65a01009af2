/*
 * Pins how RequestError words and sorts failures, from values built by hand up to real failures of
 * the HTTP client against a local fake server. The first tests need no network: they compare
 * display texts and decode prepared answers through json_with_context. The client test then sends
 * requests that hang, answer 404, are refused or can't be sent at all, and passes each error
 * through RequestError::from_error. The last test drives the rate limit on reports with times it
 * makes up, so nothing waits.
 */
#include "tarnel_app/error/RequestError.hpp"

#include <gtest/gtest.h>

#include "tarnel_net/http/HttpClient.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// The decoding target: a text in place of the number for `count` is enough to make an otherwise
// valid body fail.
struct Item {
    std::string name;
    int count = 0;
};
// Boost.Describe gives the members' names at compile time; a plain struct has none that generic
// code could read.
BOOST_DESCRIBE_STRUCT(Item, (), (name, count))

net::HttpResponse answer(int status, std::string body) {
    // The url has to be set, because the error texts below quote it from the answer.
    net::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.url = "http://127.0.0.1:9/v1/items";
    return r;
}

// Each row fixes one whole text: the address or <no url>, then the kind of failure, then its
// details. A status without a known reason phrase, such as 599, gets a placeholder instead of an
// empty gap.
TEST(RequestError, DisplayTexts) {
    struct Case {
        const char* name;
        RequestError error;
        std::string expected;
    } cases[] = {
        {"no url", RequestError({}, TimedOut{}), "request error for <no url>: connection timed out"},
        {"connect", RequestError({"http://h/a"}, ConnectionFailed{}), "request error for http://h/a: connection failed"},
        {"status with reason", RequestError::from_status(answer(404, "")),
         "request error for http://127.0.0.1:9/v1/items: unexpected status received: 404 Not Found: details: None"},
        {"status without reason", RequestError({"http://h/"}, UnexpectedStatus{599, std::nullopt}),
         "request error for http://h/: unexpected status received: 599 <unknown status code>: details: None"},
        {"decode by the client", RequestError({"http://h/"}, MalformedResponse{UnknownDecodeError{}}),
         "request error for http://h/: malformed response: Unknown decode error"},
        {"other failure", RequestError({}, UnknownRequestFailure{"boom"}), "request error for <no url>: unknown curl error: boom"},
    };
    // The row's name is printed on a mismatch, since the loop gives every row the same source
    // line.
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.expected) << c.name;
}

TEST(RequestError, JsonAnswers) {
    auto good = json_with_context<Item>(answer(200, R"({"name":"a","count":2})"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->count, 2);

    // The body is the same valid item as above, so the failure can only come from the status: 503
    // is refused whatever the body holds.
    auto status = json_with_context<Item>(answer(503, R"({"name":"a","count":2})"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().display(),
              "request error for http://127.0.0.1:9/v1/items: unexpected status received: 503 Service Unavailable: "
              "details: None");

    auto malformed = json_with_context<Item>(answer(200, R"({"name":"a","count":"x"})"));
    ASSERT_FALSE(malformed.ok());
    // The failure comes back as a general error; find gets the RequestError out of it, or null if
    // it holds none.
    const auto* err = malformed.error().find<RequestError>();
    ASSERT_NE(err, nullptr);
    ASSERT_TRUE(err->is_malformed());
    // Both std::get calls throw if the variant holds something else, so the is_malformed assertion
    // has to come first.
    const auto& details = std::get<JsonDecodeError>(std::get<MalformedResponse>(err->error).details);
    EXPECT_EQ(details.line, 1u);
    EXPECT_EQ(details.ctx.find("<~~ ") != std::string::npos, true) << details.ctx;
    // The column, the context and the parser's message are taken from the error itself. The test
    // thus fixes how the text is put together without fixing the exact column.
    EXPECT_EQ(malformed.error().display(),
              "request error for http://127.0.0.1:9/v1/items: malformed response: Unable to deserialise json object at 1:" +
                  std::to_string(details.column) + ". Context (failure point marked by `<~~`) `" + details.ctx +
                  "` Caused by: " + details.source);
    EXPECT_NE(details.source.find(" at line 1 column "), std::string::npos) << details.source;

    // An empty body with status 200 is a malformed answer too, and its context is empty because
    // there is no text to quote.
    auto empty = json_with_context<Item>(answer(200, ""));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(std::get<JsonDecodeError>(std::get<MalformedResponse>(empty.error().find<RequestError>()->error).details).ctx,
              "");

    // The reporting form returns the same error.
    auto reported = json_with_context_reporting<Item>(answer(200, "[1"), "tests::json_answers");
    // The body `[1` breaks off inside a list, so it fails as JSON before any member of Item
    // matters.
    ASSERT_FALSE(reported.ok());
    EXPECT_TRUE(reported.error().find<RequestError>()->is_malformed());
}

// Takes real client errors through from_error, one for each kind it must tell apart.
TEST(RequestError, FromClientFailures) {
    FakeHttpServer server;
    server.route("GET", "/hang", FakeResponse::text("")).fault(testkit::FakeFault::Hang);
    server.route("GET", "/missing", FakeResponse::with_status(404));
    // The short timeout is what ends the request to /hang; without it the test would wait on an
    // answer that doesn't come.
    auto client = net::HttpClient::builder().timeout(300ms).build();
    rt::Runtime runtime(2);

    auto fetch = [&](std::string url) {
        // The client and the url are parameters taken by value, so the coroutine's frame owns
        // them. Captures would live in the lambda object instead, which is a temporary here.
        return testkit::block_on(runtime, [](net::HttpClient client, std::string url) -> rt::Task<Result<net::HttpResponse>> {
            co_return co_await client.send(net::HttpRequest::get(url));
        }(client, std::move(url)));
    };

    auto hang = fetch(server.url("/hang"));
    ASSERT_FALSE(hang.ok());
    // The address must survive the conversion as well as the kind, or the text would read <no
    // url>.
    auto timeout = RequestError::from_error(hang.error());
    EXPECT_TRUE(std::holds_alternative<TimedOut>(timeout.error));
    EXPECT_EQ(timeout.context.url, server.url("/hang"));

    // For the client a 404 is a successful exchange, hence ok(); it becomes an error only through
    // error_for_status.
    auto missing = fetch(server.url("/missing"));
    ASSERT_TRUE(missing.ok());
    auto status = RequestError::from_error(missing->error_for_status().error());
    ASSERT_TRUE(std::holds_alternative<UnexpectedStatus>(status.error));
    EXPECT_EQ(std::get<UnexpectedStatus>(status.error).status, 404);

    // The address is taken while the server still accepts connections, then used once it refuses
    // them.
    const std::string refused_url = server.url("/x");
    server.refuse_connections();
    auto refused = fetch(refused_url);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(std::holds_alternative<ConnectionFailed>(RequestError::from_error(refused.error()).error));

    // An error that didn't come from the client has no address and falls into the unknown kind,
    // with its message kept.
    auto other = RequestError::from_error(Error::msg("something else"));
    EXPECT_TRUE(std::holds_alternative<UnknownRequestFailure>(other.error));
    EXPECT_EQ(other.context.display(), "<no url>");
    EXPECT_EQ(other.display(), "request error for <no url>: unknown curl error: something else");

    // curl's own words come with the address, not inside the client's debug record.
    auto malformed = fetch("http://127.0.0.1:99999/x");
    // Port 99999 is above 65535, the highest a port can be, so the request fails without any
    // server.
    ASSERT_FALSE(malformed.ok());
    const auto unknown = RequestError::from_error(malformed.error());
    ASSERT_TRUE(std::holds_alternative<UnknownRequestFailure>(unknown.error)) << unknown.debug();
    EXPECT_EQ(unknown.display(), "request error for http://127.0.0.1:99999/x: unknown curl error: " +
                                     malformed.error().find<net::HttpError>()->message());
    EXPECT_EQ(unknown.display().find("HttpError"), std::string::npos) << unknown.display();
}

TEST(RequestError, ReportsAreRateLimitedPerLabel) {
    using std::chrono::hours;
    using std::chrono::seconds;
    // One fixed start time for all steps, so each offset is exact however long the test runs.
    const auto t0 = std::chrono::system_clock::now();
    const std::string label = "tests::rate_limit";
    // The steps build on each other, because the count for a label carries over from call to call;
    // reordering them changes the answers. The second block starts with the report at 24 h + 3 s,
    // so 48 h + 2 s is one second too early and 48 h + 3 s is allowed: the end of a block counts
    // as free.
    struct Step {
        std::chrono::system_clock::duration at;
        bool reported;
    } steps[] = {
        {0s, true},  {1s, true},  {2s, true},                               // three, then blocked from the third
        {3s, false}, {hours(24) + 1s, false},                               // within 24 h of the third
        {hours(24) + 2s, true}, {hours(24) + 3s, true},                     // the block ended: two more
        {hours(24) + 4s, false}, {hours(48) + 2s, false}, {hours(48) + 3s, true},
    };
    for (const auto& s : steps)
        EXPECT_EQ(detail::volatile_report_allowed(label, t0 + s.at), s.reported)
            << std::chrono::duration_cast<seconds>(s.at).count();
    // Labels are counted separately.
    EXPECT_TRUE(detail::volatile_report_allowed("tests::other_label", t0 + 5s));

    // Kinds other than a malformed answer pass untouched.
    RequestError timeout({"http://h/"}, TimedOut{});
    // The text must come back unchanged, whatever the label has already used up.
    EXPECT_EQ(report_volatile_malformed(timeout, label).display(), timeout.display());
}

}  // namespace
}  // namespace tarnel

/*
 * Checks the API token from end to end: where a request may carry it, how two tokens are compared,
 * what a generated one looks like and how the middleware answers. The last test joins the parts,
 * since require_token has to find a token in the request and match it before the inner handler
 * runs. The other tests call the helpers directly and need no runtime.
 */
#include "tarnel_app/api/rpc/auth.hpp"

#include <gtest/gtest.h>

#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::api {
namespace {

// As long as a generated token and made of a hex digit.
const std::string kToken(64, 'a');

// A request the server refused itself (too large, malformed).
http::Request refused(http::Request r) {
    // With this set the middleware passes the request on without asking for a token.
    r.refusal = http::Response::text(413, "request body too large");
    return r;
}

http::Request make(std::vector<std::pair<std::string, std::string>> headers, std::optional<std::string> query = {},
                   std::string path = "/rspc/echo") {
    http::Request r;
    r.method = "GET";
    r.path = std::move(path);
    r.query = std::move(query);
    r.headers = std::move(headers);
    return r;
}

TEST(Auth, TokenSourcesByPrecedence) {
    const std::string other(64, 'b');
    // An expected nullopt means that no source was usable, which differs from an empty token.
    // x-api-token comes before both the bearer header and the query. Text is taken raw: exactly
    // "Bearer " is cut off, so two spaces leave " x", and a%20b stays encoded. Only the first
    // equals sign splits the parameter, so a trailing one belongs to the token.
    struct Case {
        const char* name;
        http::Request req;
        std::optional<std::string> token;
    } cases[] = {
        {"header wins over bearer", make({{"X-Api-Token", kToken}, {"authorization", "Bearer " + other}}), kToken},
        {"header wins over query", make({{"x-api-token", other}}, "_token=" + kToken), other},
        {"unusable header skipped", make({{"x-api-token", "bad\x01"}, {"authorization", "Bearer " + kToken}}), kToken},
        {"empty header is a token", make({{"x-api-token", ""}}), std::string()},
        {"bearer lower case unusable", make({{"authorization", "bearer " + kToken}}), std::nullopt},
        {"bearer two spaces", make({{"authorization", "Bearer  x"}}), std::string(" x")},
        {"query after other param", make({}, "a=1&_token=" + kToken), kToken},
        {"query name only", make({}, "_token"), std::string()},
        {"query keeps further equals", make({}, "_token=" + kToken + "="), kToken + "="},
        {"query not decoded", make({}, "_token=a%20b"), std::string("a%20b")},
        {"no source", make({}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(token_from_request(c.req), c.token) << c.name;
}

TEST(Auth, ComparisonNeedsEqualLengthAndBytes) {
    EXPECT_TRUE(tokens_equal(kToken, kToken));
    EXPECT_FALSE(tokens_equal(kToken.substr(1), kToken));
    // Differs in the last byte alone, so a comparison that looked only at the length or the start
    // would fail here.
    std::string last = kToken;
    last.back() = 'b';
    EXPECT_FALSE(tokens_equal(last, kToken));
}

TEST(Auth, GeneratedTokensAre64HexDigitsAndDiffer) {
    const ApiToken a = generate_api_token(), b = generate_api_token();
    EXPECT_EQ(a.expose().size(), 64u);
    EXPECT_EQ(a.expose().find_first_not_of("0123456789abcdef"), std::string::npos) << a.expose();
    EXPECT_NE(a.expose(), b.expose());
}

TEST(Auth, MiddlewareRefusals) {
    const http::Middleware middleware = require_token(ApiToken(kToken));
    rt::Runtime runtime(1);
    http::Next pass = [](http::Request&) -> rt::Task<http::Reply> { co_return http::Reply(http::Response::text(200, "in")); };
    // "/" and "/health" need no token, but the path must match exactly, so "/health/" is asked for
    // one. An empty header counts as a token and is therefore invalid, not missing.
    struct Case {
        http::Request req;
        unsigned status;
        std::string body;
    } cases[] = {
        {make({}, std::nullopt, "/"), 200, "in"},
        {make({}, "x=1", "/health"), 200, "in"},
        {make({}, std::nullopt, "/health/"), 401, "missing api token"},
        {make({{"x-api-token", ""}}), 401, "invalid api token"},
        {make({{"x-api-token", kToken}}), 200, "in"},
        {make({}, "_token=" + kToken), 200, "in"},
        {refused(make({})), 200, "in"},
    };
    for (auto& c : cases) {
        // The lambda captures by reference and lives until the end of this statement. That is long
        // enough because block_on finishes the coroutine within it.
        runtime.block_on([&]() -> rt::Task<void> {
            auto reply = co_await middleware(c.req, pass);
            EXPECT_EQ(reply.response.status, c.status) << c.req.path;
            EXPECT_EQ(reply.response.body, c.body) << c.req.path;
            if (c.body == "missing api token") {
                EXPECT_EQ(reply.response.header("WWW-Authenticate"), "X-API-Token, Bearer");
            }
        }());
    }
}

}  // namespace
}  // namespace tarnel::api

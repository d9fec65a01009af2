/*
 * Checks which origins the CORS layer accepts and what it does with a request around the inner
 * handler. origin_allowed is tested alone; cors_layer is then run with a preflight, which it
 * answers itself, and with a plain GET, which it passes on and decorates.
 */
#include "tarnel_app/api/rpc/cors.hpp"

#include <gtest/gtest.h>

#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::api {
namespace {

TEST(Cors, OriginTest) {
    struct Case {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"null", true},
        {"http://localhost", true},
        {"http://127.0.0.1", true},
        {"http://localhost:1420", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost.example:80", false},
        {"https://localhost:1420", false},
        {"http://[::1]:1420", false},
        {"HTTP://LOCALHOST:1420", false},
        {"http://localhost:14\x80", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_allowed(c.origin), c.allowed) << c.origin;
}

TEST(Cors, PreflightIsAnsweredAndOthersDecorated) {
    rt::Runtime runtime(1);
    // Tells a preflight answered by the layer from one passed on, where the 401 would come back.
    int inner_calls = 0;
    http::Next inner = [&](http::Request&) -> rt::Task<http::Reply> {
        ++inner_calls;
        co_return http::Reply(http::Response::text(401, "missing api token"));
    };
    runtime.block_on([&]() -> rt::Task<void> {
        http::Request pre;
        pre.method = "OPTIONS";
        pre.path = "/rspc/echo";
        pre.headers = {{"Origin", "http://localhost:1420"}};
        auto reply = co_await cors_layer(pre, inner);
        EXPECT_EQ(reply.response.status, 200u);
        EXPECT_EQ(reply.response.header("access-control-allow-origin"), "http://localhost:1420");
        EXPECT_EQ(reply.response.header("access-control-allow-methods"), "*");
        EXPECT_EQ(reply.response.header("access-control-allow-headers"), "*");
        EXPECT_EQ(inner_calls, 0);

        // A foreign origin is not blocked here: the inner 401 comes through without the
        // allow-origin header. Vary is still set, so that caches keep answers for different
        // origins apart.
        http::Request get;
        get.method = "GET";
        get.path = "/rspc/echo";
        get.headers = {{"origin", "https://evil.example"}};
        reply = co_await cors_layer(get, inner);
        EXPECT_EQ(reply.response.status, 401u);
        EXPECT_FALSE(reply.response.header("access-control-allow-origin"));
        EXPECT_EQ(reply.response.header("vary"),
                  "origin, access-control-request-method, access-control-request-headers");
    }());
}

}  // namespace
}  // namespace tarnel::api

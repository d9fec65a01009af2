/*
 * Runs the announcement start-up task against a fake product service that hangs, fails or drops
 * the connection, and checks that it still ends soon after one request. app_for builds an app
 * whose HTTP client and base address both point at that fake server.
 */
#include "tarnel_app/startup/BackgroundTasks.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using testkit::FakeFault;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// The server must already be running, as its address is read here.
AppHandle app_for(const FakeHttpServer& product) {
    auto builder = tarnel::testing::test_web_clients()->get_client(product.base_url());
    EXPECT_TRUE(builder.ok());
    return tarnel::testing::make_test_app(rt::Broadcast<InvalidationEvent>::channel(16).first, nullptr, {}, builder->build(),
                                  product.base_url());
}

// The announcement request is bounded: a silent service cannot pin the task.
TEST(BackgroundTasks, AnnouncementWaitIsBounded) {
    // The fault is set on a finished response, hence the small lambdas that are called on the
    // spot.
    struct Case {
        const char* name;
        FakeResponse answer;
    } cases[] = {
        {"no answer", [] { auto r = FakeResponse::text(""); r.fault = FakeFault::Hang; return r; }()},
        {"error status", FakeResponse::with_status(500)},
        {"connection reset", [] { auto r = FakeResponse::text(""); r.fault = FakeFault::Reset; return r; }()},
    };
    rt::Runtime runtime(2);
    for (const auto& c : cases) {
        // A new server for each case keeps the request count at one. It is declared before the app
        // and so outlives it.
        FakeHttpServer product;
        product.route("GET", "/v1/announcement", c.answer);
        auto app = app_for(product);
        const auto start = std::chrono::steady_clock::now();
        runtime.block_on(announcement_and_launch_event(app, product.base_url(), {.announcement = 300ms, .metrics = 300ms}));
        // Far above the 300 ms limits, so a slow machine passes while an unbounded wait does not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
        auto requests = product.requests_to("/v1/announcement");
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].header("user-agent"), app::kUserAgent) << c.name;
    }
}

}  // namespace
}  // namespace tarnel

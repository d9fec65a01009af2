#include "tarnel_app/api/invalidations.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "tarnel_app/api/app.hpp"
#include "tarnel_app/api/auth.hpp"
#include "tarnel_app/api/root.hpp"
#include "tarnel_app/http/Server.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::api {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Serves the real application in-process so the test can publish events.
struct InProcessService {
    rt::Runtime runtime{2};
    rt::TaskGroup serving{runtime.executor()};
    AppHandle app;
    std::uint16_t port = 0;
    const std::string token = std::string(64, 'c');

    InProcessService() {
        app = tarnel::testing::make_test_app(rt::Broadcast<InvalidationEvent>::channel(1000).first, nullptr);
        tcp::acceptor acceptor(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = acceptor.local_endpoint().port();
        auto handler = build_app(build_rpc_router(), app, ApiToken(token));
        serving.spawn([](tcp::acceptor a, http::Handler h) -> rt::Task<void> {
            (void)co_await http::serve(std::move(a), std::move(h));
        }(std::move(acceptor), std::move(handler)), "serve");
    }
    // Stopping the server ends its connections and their subscriptions.
    ~InProcessService() {
        serving.cancel();
        runtime.block_on(serving.wait());
    }

    testing::WsClient connect() { return testing::connect_websocket(port, "/invalidations", {{"x-api-token", token}}); }

    // Waits until `n` streams are subscribed.
    void wait_for_receivers(std::size_t n) {
        for (int i = 0; i < 200 && app->invalidation_channel.receiver_count() != n; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(app->invalidation_channel.receiver_count(), n);
    }
};

TEST(Invalidations, EveryConnectedStreamReceivesEachEvent) {
    InProcessService svc;
    svc.app->invalidate({"getGroups", "instance.getGroups"});  // nobody listens yet: dropped
    auto a = svc.connect();
    auto b = svc.connect();
    svc.wait_for_receivers(2);
    svc.app->invalidate({"getSettings", "settings.getSettings"});
    svc.app->invalidate({"getInstanceDetails", "instance.getInstanceDetails"}, Json(42));
    for (auto* ws : {&a, &b}) {
        EXPECT_EQ(ws->read(), R"({"key":"settings.getSettings","args":null})");
        EXPECT_EQ(ws->read(), R"({"key":"instance.getInstanceDetails","args":42})");
        EXPECT_EQ(ws->read(200ms), std::nullopt);
    }
    // Text sent by the UI has no effect.
    a.send_text("hello");
    svc.app->invalidate({"getTasks", "vtask.getTasks"});
    EXPECT_EQ(a.read(), R"({"key":"vtask.getTasks","args":null})");
}

TEST(Invalidations, ClosedClientEndsItsStream) {
    InProcessService svc;
    {
        auto a = svc.connect();
        svc.wait_for_receivers(1);
        a.close();
    }
    svc.wait_for_receivers(0);
}

TEST(Invalidations, LaggingStreamIsEnded) {
    InProcessService svc;
    auto a = svc.connect();
    svc.wait_for_receivers(1);
    // The client reads nothing while far more than the channel holds is published.
    for (int i = 0; i < 200000 && svc.app->invalidation_channel.receiver_count() == 1; ++i)
        svc.app->invalidate({"getTasks", "vtask.getTasks"}, Json(std::string(512, 'x')));
    svc.wait_for_receivers(0);
}

}  // namespace
}  // namespace tarnel::api

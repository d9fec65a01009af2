/*
 * Runs the server as one task of a group on its own runtime, while the test keeps `app` to act on
 * the state that the handler also uses. Clients connect over loopback with the fixed token.
 */
#include "tarnel_app/tests/support/InProcessService.hpp"

#include <chrono>
#include <thread>

#include "tarnel_app/api/rpc/app.hpp"
#include "tarnel_app/api/rpc/auth.hpp"
#include "tarnel_app/api/root/root.hpp"
#include "tarnel_app/http/Server.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

InProcessService::InProcessService() {
    // The receiver half goes with the temporary pair, so it adds nothing to the count that
    // wait_for_receivers compares.
    app = make_test_app(rt::Broadcast<InvalidationEvent>::channel(1000).first, nullptr);
    // Port 0 lets the system pick a free one. The acceptor listens from here on, so a test may
    // connect as soon as the constructor returns.
    tcp::acceptor acceptor(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = acceptor.local_endpoint().port();
    auto handler = api::build_app(api::build_rpc_router(), app, api::ApiToken(token));
    // The coroutine takes its state as parameters, which live in its frame; captures would die
    // with the temporary lambda.
    serving.spawn([](tcp::acceptor a, http::Handler h) -> rt::Task<void> {
        (void)co_await http::serve(std::move(a), std::move(h));
    }(std::move(acceptor), std::move(handler)), "serve");
}

InProcessService::~InProcessService() {
    serving.cancel();
    runtime.block_on(serving.wait());
}

WsClient InProcessService::connect(const std::string& target) {
    return connect_websocket(port, target, {{"x-api-token", token}});
}

bool InProcessService::wait_for_receivers(std::size_t n) {
    // The count must match exactly, so waiting for a smaller number after a disconnect works as
    // well.
    return testkit::eventually([&] { return app->invalidation_channel.receiver_count() == n; },
                               std::chrono::seconds(2));
}

}  // namespace tarnel::testing

#include "tarnel_app/api/rpc/invalidations.hpp"

#include <memory>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::api {
namespace {

constexpr std::string_view kInvalidationsLog = "tarnel_app::api";

// Forwards events until the receiver lags or closes, or a send fails.
rt::Task<void> forward_events(rt::Broadcast<InvalidationEvent>::Receiver& rx, http::WebSocket& ws) {
    for (;;) {
        auto event = co_await rx.recv();
        if (!event.ok()) co_return;  // lagged or closed
        std::string text;
        try {
            text = serde::to_string(*event);
        } catch (...) {
            TLOG_ERROR(kInvalidationsLog, "Failed to serialize invalidation event: InvalidationEvent {{ key: \"{}\" }}",
                       event->key);
            continue;
        }
        if (!(co_await ws.send_text(std::move(text))).ok()) co_return;
    }
}

rt::Task<void> stream(std::shared_ptr<rt::Broadcast<InvalidationEvent>::Receiver> subscription, http::WebSocket ws) {
    using namespace boost::asio::experimental::awaitable_operators;
    {
        auto rx = std::move(*subscription);
        subscription.reset();
        TLOG_INFO(kInvalidationsLog, "Invalidation channel connected");
        // The stream never reads requests, but watching the socket ends it when the UI goes.
        co_await (forward_events(rx, ws) || ws.drain_until_closed());
    }  // unsubscribed before the close handshake, which may wait on a slow peer
    TLOG_INFO(kInvalidationsLog, "Invalidation channel disconnected");
    co_await ws.close();
}

}  // namespace

http::Handler invalidations_route(AppHandle app) {
    return [app](http::Request&) -> rt::Task<http::Reply> {
        // Subscribed before the upgrade is answered: an event published once the
        // client has its handshake reply reaches it.
        auto rx = std::make_shared<rt::Broadcast<InvalidationEvent>::Receiver>(app->invalidation_channel.subscribe());
        co_return http::Reply::upgrade(
            [rx](http::WebSocket ws) -> rt::Task<void> { co_await stream(rx, std::move(ws)); });
    };
}

}  // namespace tarnel::api

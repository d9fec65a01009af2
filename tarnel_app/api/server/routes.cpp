// The plain routes under "/server": the console and metrics streams of a
// server (one-way WebSockets), the server icon and a content file's icon.
// Image answers pass the stored bytes on unchanged.

#include <chrono>

#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/api/rpc/replies.hpp"
#include "tarnel_app/api/server/server.hpp"
#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/Icons.hpp"
#include "tarnel_core/serde/Query.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::api::server {
namespace {

namespace sm = ::tarnel::server;
using namespace std::chrono_literals;

// Handed to next_metrics_frame, which does the waiting; the streaming loop has no delay of its
// own. A larger value makes the metrics arrive less often.
constexpr auto kMetricsInterval = 2s;

struct StreamQuery {
    std::int32_t id = 0;
};
// No renaming rule is set for the query records, so URL keys are spelled like the members:
// `server_id` and `mod_id` here, unlike the camel-case keys of the procedures.
BOOST_DESCRIBE_STRUCT(StreamQuery, (), (id))

struct IconQuery {
    std::int32_t id = 0;
    std::optional<std::int32_t> rev;  // checked, not used
};
BOOST_DESCRIBE_STRUCT(IconQuery, (), (id, rev))

struct ModIconQuery {
    std::int32_t server_id = 0;
    std::string mod_id;
    std::string platform;  // checked, not used
};
BOOST_DESCRIBE_STRUCT(ModIconQuery, (), (server_id, mod_id, platform))

struct StreamError {
    std::string error;
};
BOOST_DESCRIBE_STRUCT(StreamError, (), (error))

// The whole console at once and after every change, until the console closes.
rt::Task<void> stream_console(AppHandle app, std::int32_t id, http::WebSocket ws) {
    // The connection is already a WebSocket at this point, so a failed subscription can no longer
    // be answered with an HTTP status. It is reported as a single text message with an "error"
    // member, and then the stream ends.
    auto subscribed = co_await sm::subscribe_console(app->server_manager(app), sm::ServerId{id});
    if (!subscribed.ok()) {
        std::string message = serde::to_string(StreamError{FeError::display_of(subscribed.error())});
        (void)co_await ws.send_text(std::move(message));
        co_return;
    }
    auto console = std::move(subscribed).value();
    // `first` is true for the opening pass alone. It tells next_console_frame to give the present
    // content straight away; later passes wait for a change.
    for (bool first = true;; first = false) {
        auto frame = co_await sm::next_console_frame(console, first);
        if (!frame) co_return;
        auto sent = co_await ws.send_text(std::move(*frame));
        // A failed send is how the loop learns that the client has gone, since it reads nothing
        // from the socket.
        if (!sent.ok()) co_return;
    }
}

// A metrics object every interval, while the server runs.
rt::Task<void> stream_metrics(AppHandle app, std::int32_t id, http::WebSocket ws) {
    for (;;) {
        // No subscription is held between passes, and no error object is sent: an empty frame
        // simply ends the stream.
        auto frame = co_await sm::next_metrics_frame(app->server_manager(app), sm::ServerId{id}, kMetricsInterval);
        if (!frame) co_return;
        auto sent = co_await ws.send_text(std::move(*frame));
        if (!sent.ok()) co_return;
    }
}

// The stream function is a template argument, so one adapter serves both routes. The query is
// decoded before the upgrade, while a bad id can still get an ordinary HTTP reply.
template <rt::Task<void> (*Stream)(AppHandle, std::int32_t, http::WebSocket)>
http::Handler stream_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<StreamQuery>(req.query.value_or(""));
        if (!query.ok()) co_return rpc::bad_query(query.error());
        // The callback runs after this coroutine has returned its reply, so it takes copies of the
        // handle and the id and no reference to `query` or `req`.
        co_return http::Reply::upgrade([app, id = query->id](http::WebSocket ws) -> rt::Task<void> {
            co_await Stream(app, id, std::move(ws));
        });
    };
}

// There are three outcomes after a good query: a failed read gives an error reply, a read that
// finds no icon gives the no-image reply, and otherwise the bytes are sent. Hence the two
// dereferences: the outer Result first, then the optional inside it.
rt::Task<http::Reply> server_icon(AppHandle app, http::Request& req) {
    auto query = serde::from_query<IconQuery>(req.query.value_or(""));
    if (!query.ok()) co_return rpc::bad_query(query.error());
    auto icon = co_await sm::read_server_icon(app->server_manager(app), sm::ServerId{query->id});
    if (!icon.ok()) co_return rpc::error_reply(icon.error());
    if (!*icon) co_return rpc::no_image();
    co_return rpc::image_reply(std::move(**icon), "icon.png");
}

rt::Task<http::Reply> server_mod_icon(AppHandle app, http::Request& req) {
    auto query = serde::from_query<ModIconQuery>(req.query.value_or(""));
    if (!query.ok()) co_return rpc::bad_query(query.error());
    // The lookup goes by mod_id alone; the other two members have to decode but are not passed on.
    auto icon = co_await sm::read_server_mod_icon(app->server_manager(app), std::move(query->mod_id));
    if (!icon.ok()) co_return rpc::error_reply(icon.error());
    if (!*icon) co_return rpc::no_image();
    co_return rpc::image_reply(std::move(**icon));
}

}  // namespace

// The paths are relative to the "/server" prefix. The icon lambdas hold a copy of the handle and
// pass it by value into the coroutine, whereas the request goes by reference and must outlive the
// task.
http::Router mount_http_router(AppHandle app) {
    http::Router router;
    router.get("/log", stream_route<stream_console>(app));
    router.get("/metrics", stream_route<stream_metrics>(app));
    router.get("/serverIcon", [app](http::Request& req) { return server_icon(app, req); });
    router.get("/serverModIcon", [app](http::Request& req) { return server_mod_icon(app, req); });
    return router;
}

}  // namespace tarnel::api::server

// GET /instance/log?id=<log id>: follows a game log over a one-way WebSocket.
// Every message is a JSON array of the entries added since the previous one
// (all of them first, in messages of about a MiB at most); the stream ends
// when the log's writer is gone or the client goes (or a send fails).


#include <boost/asio/experimental/awaitable_operators.hpp>

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/rpc/replies.hpp"
#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Query.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::api::instance {
namespace {

constexpr std::string_view kLogStreamLog = "tarnel_app::api::instance";

struct LogQuery {
    std::int32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(LogQuery, (), (id))

// What one message holds at most: a long log goes in several.
constexpr std::size_t kMessageBytes = 1 << 20;

rt::Task<std::vector<launch::LogEntry>> next_batch(std::shared_ptr<launch::LogReader> reader) {
    if (!reader->reads_disk()) co_return reader->next(kMessageBytes);
    auto job = [reader] { return reader->next(kMessageBytes); };
    co_return co_await rt::spawn_blocking(std::move(job));
}

// Sends the log's entries until its writer is gone or the client is.
rt::Task<void> follow_log(launch::GameLogChannel::Receiver& log_rx, http::WebSocket& ws) {
    std::shared_ptr<launch::LogReader> reader = log_rx.borrow().read(launch::ReadBound::Follow);
    for (;;) {
        TLOG_TRACE(kLogStreamLog, "waiting for log data to come in");
        // Each pass sends what was added since the last one: one message at
        // least, and more while entries remain.
        for (bool first = true;; first = false) {
            auto reading = next_batch(reader);
            auto added = co_await std::move(reading);
            if (added.empty() && !first) break;
            auto sent = co_await ws.send_text(serde::to_string(added));
            if (!sent.ok()) {
                TLOG_DEBUG(kLogStreamLog, "log stream client is gone: {}", sent.error().display());
                co_return;
            }
            if (added.empty()) break;
        }
        auto changed = co_await log_rx.changed();
        if (!changed.ok()) {
            TLOG_TRACE(kLogStreamLog, "`log_rx` was closed, killing log stream");
            co_return;
        }
    }
}

rt::Task<void> stream_log(AppHandle app, launch::GameLogId id, http::WebSocket ws) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto subscribing = launch::subscribe_log(app->launch_manager(app), id);
    std::optional<launch::GameLogChannel::Receiver> log_rx = co_await std::move(subscribing);
    if (!log_rx) {
        TLOG_WARN(kLogStreamLog, "log entry not found");
        co_return;
    }
    TLOG_TRACE(kLogStreamLog, "starting log stream");
    // The stream never reads requests, but watching the socket ends it when the client goes.
    auto ended = co_await (follow_log(*log_rx, ws) || ws.drain_until_closed());
    if (ended.index() == 1) TLOG_DEBUG(kLogStreamLog, "log stream client left");
}

}  // namespace

http::Handler log_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<LogQuery>(req.query.value_or(""));
        if (!query.ok()) co_return rpc::bad_query(query.error());
        TLOG_DEBUG(kLogStreamLog, "log_handler id={}", query->id);
        co_return http::Reply::upgrade([app, log_id = query->id](http::WebSocket ws) -> rt::Task<void> {
            co_await stream_log(app, log_id, std::move(ws));
        });
    };
}

}  // namespace tarnel::api::instance

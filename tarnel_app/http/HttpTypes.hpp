#pragma once
// Plain request/response values of the HTTP application; Beast stays inside the server.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool iequals(std::string_view a, std::string_view b);

// First value of a header (name matched without regard to case).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);
// Replaces every value of `name` with one value.
void set_header(Headers& headers, std::string_view name, std::string value);

struct Response {
    unsigned status = 200;
    Headers headers;
    std::string body;

    static Response text(unsigned status, std::string body);
    static Response json(unsigned status, std::string body);
    static Response empty(unsigned status);
    void set(std::string_view name, std::string value) { set_header(headers, name, std::move(value)); }
    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

struct Request {
    std::string method;  // "GET", "POST", ...
    std::string target;  // as received: path and query
    std::string path;    // target without the query
    std::optional<std::string> query;  // text after '?', if any
    Headers headers;
    std::string body;
    std::unordered_map<std::string, std::string> params;  // path parameters
    // Set when the server itself refuses the request (malformed, too large):
    // the application answers with it, its layers decorating it like any answer.
    std::optional<Response> refusal;

    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

class WebSocket;
class EventStream;

using WebSocketHandler = std::function<rt::Task<void>(WebSocket)>;
using EventStreamHandler = std::function<rt::Task<void>(EventStream&)>;

// What a handler answers: a response, a WebSocket session to run after the
// upgrade, or a stream of server-sent events sent after `response`'s headers.
// For an upgrade, `response` is the answer to a request that cannot be upgraded.
struct Reply {
    Response response;
    WebSocketHandler websocket;
    EventStreamHandler events;

    Reply() = default;
    Reply(Response r) : response(std::move(r)) {}  // NOLINT
    static Reply upgrade(WebSocketHandler h) {
        Reply r(Response::text(400, "Connection header did not include 'upgrade'"));
        r.websocket = std::move(h);
        return r;
    }
    static Reply stream(EventStreamHandler h) {
        Reply r;
        r.response.set("Content-Type", "text/event-stream");
        r.response.set("Cache-Control", "no-cache");
        r.events = std::move(h);
        return r;
    }
};

// The answer to a request whose handler threw, called inside the handler's
// catch block: 500, with what was thrown logged at error with the route (a
// cancellation, as the server stops, only at debug).
Reply handler_fault(const Request& req);

using Next = std::function<rt::Task<Reply>(Request&)>;
using Handler = std::function<rt::Task<Reply>(Request&)>;
using Middleware = std::function<rt::Task<Reply>(Request&, const Next&)>;

}  // namespace tarnel::http

#include "tarnel_app/http/Server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "tarnel_app/http/WebSocket.hpp"

namespace tarnel::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using BeastRequest = bhttp::request<bhttp::string_body>;

Request to_request(BeastRequest& b) {
    Request req;
    req.method = std::string(b.method_string());
    req.target = std::string(b.target());
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    for (const auto& f : b) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.body = std::move(b.body());
    return req;
}

bhttp::response<bhttp::string_body> to_beast(Response& r, unsigned version, bool keep_alive) {
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(r.status), version};
    for (auto& [k, v] : r.headers) out.insert(k, v);
    out.body() = std::move(r.body);
    out.keep_alive(keep_alive);
    out.prepare_payload();
    return out;
}

}  // namespace

struct WebSocket::Impl {
    explicit Impl(beast::tcp_stream&& s) : ws(std::move(s)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    bool closed = false;
};

rt::Task<Result<WsMessage>> WebSocket::read() {
    if (impl_->closed) co_return WsClosedError();
    impl_->buffer.clear();
    auto [ec, n] = co_await impl_->ws.async_read(impl_->buffer, use_tuple);
    if (ec) {
        impl_->closed = true;
        if (ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
            ec == asio::error::operation_aborted || ec == beast::error::timeout)
            co_return WsClosedError();
        co_return Error(WsClosedError()).context("websocket read failed: " + ec.message());
    }
    WsMessage msg;
    msg.kind = impl_->ws.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary;
    msg.data = beast::buffers_to_string(impl_->buffer.data());
    co_return msg;
}

rt::Task<Result<void>> WebSocket::send_text(std::string text) {
    if (impl_->closed) co_return WsClosedError();
    impl_->ws.text(true);
    auto [ec, n] = co_await impl_->ws.async_write(asio::buffer(text), use_tuple);
    if (ec) {
        impl_->closed = true;
        co_return Error(WsClosedError()).context("websocket send failed: " + ec.message());
    }
    co_return ok();
}

rt::Task<void> WebSocket::close() {
    if (impl_->closed) co_return;
    impl_->closed = true;
    auto [ec] = co_await impl_->ws.async_close(websocket::close_code::normal, use_tuple);
    (void)ec;
}

rt::Task<void> WebSocket::drain_until_closed() {
    beast::flat_buffer buf;
    for (;;) {
        buf.clear();
        auto [ec, n] = co_await impl_->ws.async_read(buf, use_tuple);
        if (ec) {
            impl_->closed = true;
            co_return;
        }
    }
}

struct EventStream::Impl {
    explicit Impl(beast::tcp_stream&& s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
};

rt::Task<Result<void>> EventStream::send(std::string_view event, std::string_view data) {
    std::string out;
    if (!event.empty()) out += "event: " + std::string(event) + "\n";
    size_t start = 0;
    for (;;) {
        size_t nl = data.find('\n', start);
        out += "data: ";
        out += data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        out += "\n";
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    out += "\n";
    auto [ec, n] = co_await asio::async_write(impl_->stream, asio::buffer(out), use_tuple);
    if (ec) co_return Error::msg("event stream closed: " + ec.message());
    co_return ok();
}

namespace {

rt::Task<void> run_websocket(beast::tcp_stream stream, BeastRequest breq, WebSocketHandler handler,
                             const ServerLimits& limits) {
    stream.expires_never();
    auto impl = std::make_shared<WebSocket::Impl>(std::move(stream));
    impl->ws.read_message_max(limits.max_ws_message);
    impl->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto [ec] = co_await impl->ws.async_accept(breq, use_tuple);
    if (ec) co_return;
    co_await handler(WebSocket(impl));
}

rt::Task<void> run_events(beast::tcp_stream stream, Response& head, EventStreamHandler handler) {
    stream.expires_never();
    std::string raw = "HTTP/1.1 " + std::to_string(head.status) + " " +
                      std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(head.status))) + "\r\n";
    for (auto& [k, v] : head.headers) raw += k + ": " + v + "\r\n";
    raw += "Connection: close\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(raw), use_tuple);
    if (ec) co_return;
    auto impl = std::make_shared<EventStream::Impl>(std::move(stream));
    EventStream events(impl);
    co_await handler(events);
    beast::error_code ignored;
    impl->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

rt::Task<void> session(tcp::socket socket, std::shared_ptr<const Handler> app, ServerLimits limits) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.body_limit(limits.max_body);
        parser.header_limit(64 * 1024);
        auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, use_tuple);
        if (ec) {
            if (ec == bhttp::error::body_limit) {
                Response r = Response::text(413, "request body too large");
                auto out = to_beast(r, 11, false);
                co_await bhttp::async_write(stream, out, use_tuple);
            }
            break;
        }
        BeastRequest breq = parser.release();
        const unsigned version = breq.version();
        const bool keep_alive = breq.keep_alive();
        Request req = to_request(breq);
        Reply reply;
        try {
            reply = co_await (*app)(req);
        } catch (const std::exception& e) {
            reply = Reply(Response::text(500, "internal error"));
        }
        if (reply.websocket) {
            if (websocket::is_upgrade(breq)) {
                co_await run_websocket(std::move(stream), std::move(breq), std::move(reply.websocket), limits);
                co_return;
            }
            reply = Reply(Response::text(400, "Connection header did not include 'upgrade'"));
        }
        if (reply.events) {
            co_await run_events(std::move(stream), reply.response, std::move(reply.events));
            co_return;
        }
        auto out = to_beast(reply.response, version, keep_alive);
        auto [wec, wn] = co_await bhttp::async_write(stream, out, use_tuple);
        if (wec || !keep_alive) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

rt::Task<Result<void>> serve(tcp::acceptor acceptor, Handler app, ServerLimits limits) {
    auto shared = std::make_shared<const Handler>(std::move(app));
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), use_tuple);
        if (ec) {
            if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
                co_return Error::msg("accept failed: " + ec.message());
            // Transient (out of descriptors, aborted handshake): back off and go on.
            co_await rt::sleep(std::chrono::milliseconds(10));
            continue;
        }
        socket.set_option(tcp::no_delay(true));
        auto ex = socket.get_executor();
        asio::co_spawn(ex, session(std::move(socket), shared, limits), asio::detached);
    }
}

}  // namespace tarnel::http

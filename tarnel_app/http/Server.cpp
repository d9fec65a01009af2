#include "tarnel_app/http/Server.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "platform/Descriptors.hpp"
#include "platform/ThreadPriority.hpp"
#include "platform/UsableCores.hpp"
#include "tarnel_app/http/ConnectionTable.hpp"
#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_app/http/WebSocketSession.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

using BeastRequest = bhttp::request<bhttp::string_body>;
using Parser = bhttp::request_parser<bhttp::string_body>;

// How long a refused connection is still read (and what arrives dropped) after
// the answer, so that closing it does not reset the answer away.
constexpr auto kLinger = std::chrono::seconds(5);

Request header_of(const BeastRequest& b) {
    Request req;
    req.method = std::string(b.method_string());
    req.target = std::string(b.target());
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    for (const auto& f : b) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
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

bool is_parse_error(const beast::error_code& ec) { return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category(); }

// The answer to a request that could not be read, or nullopt when the
// connection just ends (closed by the peer, broken, too slow).
std::optional<Response> refusal_for(const beast::error_code& ec, const BeastRequest& parsed) {
    if (ec == bhttp::error::body_limit) return Response::text(413, "request body too large");
    if (ec == bhttp::error::header_limit) {
        // The request line is parsed as soon as it is whole: without a target, it is what is too long.
        if (parsed.target().empty()) return Response::text(414, "request line too long");
        return Response::text(431, "request header fields too large");
    }
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || !is_parse_error(ec))
        return std::nullopt;
    return Response::text(400, "malformed request");
}

// The limit on how long a connection may take to send a request, on one timer
// that is armed again only when it fires (or a limit ends sooner than it is
// armed for): moving the limit is a store, where a timer armed for every read
// cost a system call and a cancelled wait per request. When the limit passes,
// the socket is closed and what is pending on it ends with operation_aborted.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    Deadline(const asio::any_io_executor& ex, tcp::socket& socket) : state_(std::make_shared<State>(ex, socket)) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        state_->socket = nullptr;
        state_->timer.cancel();
    }

    void expires_after(std::chrono::milliseconds limit) {
        auto& s = *state_;
        s.at = Clock::now() + limit;
        if (s.waits > 0 && s.timer.expiry() <= s.at) return;  // it fires in time and waits for the rest
        arm(state_);
    }
    void expires_never() { state_->at = Clock::time_point::max(); }

    // Closes the connection now, from any thread (on its strand), unless it is done already.
    std::function<void()> closer() const {
        return [state = state_] {
            asio::post(state->timer.get_executor(), [state] {
                if (!state->socket) return;
                boost::system::error_code ignored;
                state->socket->close(ignored);
            });
        };
    }

private:
    struct State {
        State(const asio::any_io_executor& ex, tcp::socket& s) : timer(ex), socket(&s) {}
        asio::steady_timer timer;
        tcp::socket* socket;  // null once the connection is done with the limit
        Clock::time_point at = Clock::time_point::max();
        unsigned waits = 0;
    };

    static void arm(const std::shared_ptr<State>& state) {
        state->timer.expires_at(state->at);  // a wait for a later time ends aborted
        ++state->waits;
        state->timer.async_wait([state](const boost::system::error_code& ec) {
            --state->waits;
            if (ec || !state->socket || state->at == Clock::time_point::max()) return;
            if (Clock::now() < state->at) {
                if (state->waits == 0) arm(state);
                return;
            }
            boost::system::error_code ignored;
            state->socket->close(ignored);
        });
    }

    std::shared_ptr<State> state_;
};

// Reads into `parser` until its header (`whole` false) or its whole message is
// parsed: the reads, the parsing and the errors of Beast's async_read_header
// and async_read, through the one read operation the session already awaits
// (Beast's composed operations cost a great deal to compile). `limit` starts
// with the first read: what was already buffered is parsed without one.
rt::Task<beast::error_code> read_message(beast::tcp_stream& stream, beast::flat_buffer& buffer, Parser& parser,
                                         bool whole, Deadline& deadline, std::chrono::milliseconds limit) {
    bool limited = false;
    parser.eager(whole);
    auto done = [&] { return whole ? parser.is_done() : parser.is_header_done(); };
    beast::error_code ec;
    while (!done()) {
        // Parse what is buffered; read when the parser needs more.
        bool read_first = buffer.size() == 0;
        for (;;) {
            if (!read_first) {
                const auto used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                if (ec != bhttp::error::need_more) break;
            }
            read_first = false;
            const auto size = beast::read_size(buffer, 65536);
            if (size == 0) {
                ec = bhttp::error::buffer_overflow;
                co_return ec;
            }
            std::optional<beast::flat_buffer::mutable_buffers_type> space;
            try {
                space = buffer.prepare(size);
            } catch (const std::length_error&) {
                ec = bhttp::error::buffer_overflow;
                co_return ec;
            }
            if (!limited) {
                deadline.expires_after(limit);
                limited = true;
            }
            auto [rec, n] = co_await stream.async_read_some(*space, use_tuple);
            buffer.commit(n);
            ec = rec;
            if (ec == asio::error::eof) {
                if (parser.got_some()) {
                    // The message ends with the connection; the next read sees the end.
                    ec = {};
                    parser.put_eof(ec);
                    break;
                }
                ec = bhttp::error::end_of_stream;
                break;
            }
            if (ec) break;
        }
        if (ec) co_return ec;
    }
    co_return ec;
}

// Writes a message whole, as Beast's serializer puts it on the wire.
template <class Message>
rt::Task<beast::error_code> write_message(beast::tcp_stream& stream, Message& message) {
    bhttp::serializer<Message::is_request::value, typename Message::body_type, typename Message::fields_type> sr{
        message};
    std::string bytes;
    beast::error_code ec;
    do {
        sr.next(ec, [&](beast::error_code& next_ec, const auto& buffers) {
            next_ec = {};
            for (const auto b : beast::buffers_range_ref(buffers))
                bytes.append(static_cast<const char*>(b.data()), b.size());
            sr.consume(beast::buffer_bytes(buffers));
        });
    } while (!ec && !sr.is_done());
    if (ec) co_return ec;
    auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(bytes), use_tuple);
    co_return wec;
}

rt::Task<Reply> run_app(const Handler& app, Request& req) {
    try {
        co_return co_await app(req);
    } catch (...) {
        co_return handler_fault(req);
    }
}

// Answers a refused request through the application, then closes the
// connection (reading and dropping what the peer still sends for a while).
rt::Task<void> refuse(beast::tcp_stream& stream, beast::flat_buffer& buffer, const Handler& app, Request req,
                      Response refusal, unsigned version) {
    req.refusal = std::move(refusal);
    Reply reply = co_await run_app(app, req);
    auto out = to_beast(reply.response, version, false);
    stream.expires_after(kLinger);
    const auto wec = co_await write_message(stream, out);
    if (wec) co_return;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    for (;;) {
        buffer.clear();
        auto [rec, rn] = co_await stream.async_read_some(buffer.prepare(64 * 1024), use_tuple);
        if (rec) co_return;
    }
}

// What stops the upgrade of a request that asks for one; nullopt when it may proceed.
std::optional<Response> handshake_problem(const BeastRequest& req, Response refusal) {
    if (req[bhttp::field::sec_websocket_version] != "13") {
        refusal.status = 426;
        refusal.body = "unsupported WebSocket version";
        refusal.set("Sec-WebSocket-Version", "13");
        return refusal;
    }
    const auto key = req[bhttp::field::sec_websocket_key];
    if (key.empty() || key.size() > 24) {
        refusal.body = "missing or invalid Sec-WebSocket-Key";
        return refusal;
    }
    return std::nullopt;
}

rt::Task<void> run_events(beast::tcp_stream stream, Response& head, EventStreamHandler handler);

rt::Task<void> session(tcp::socket accepted, std::shared_ptr<const Handler> app, ServerLimits limits,
                       std::shared_ptr<ConnectionTable> connections) {
    // The connection's operations, its timers included, all run on this task's strand.
    beast::error_code ec;
    const auto protocol = accepted.local_endpoint(ec).protocol();
    if (ec) co_return;
    const auto handle = accepted.release(ec);
    if (ec) co_return;
    const auto strand = co_await asio::this_coro::executor;
    beast::tcp_stream stream(tcp::socket(strand, protocol, handle));
    Deadline deadline(strand, stream.socket());
    const auto slot = connections->admit(deadline.closer());
    if (!slot) co_return;  // every open connection is busy
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        // Wait for the (next) request to start.
        if (buffer.size() == 0) {
            deadline.expires_after(first ? limits.first_byte_timeout : limits.idle_timeout);
            auto [rec, n] = co_await stream.async_read_some(buffer.prepare(16 * 1024), use_tuple);
            if (rec) break;
            buffer.commit(n);
        }
        Parser parser;
        parser.body_limit(limits.max_body);
        parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
        const auto hec = co_await read_message(stream, buffer, parser, false, deadline, limits.header_timeout);
        std::optional<Response> refusal;
        if (hec) {
            refusal = refusal_for(hec, parser.get());
            if (!refusal) break;
        } else if (static_cast<std::size_t>(std::distance(parser.get().begin(), parser.get().end())) > limits.max_headers) {
            refusal = Response::text(431, "request header fields too large");
        } else if (!parser.is_done()) {
            const auto bec = co_await read_message(stream, buffer, parser, true, deadline, limits.body_timeout);
            if (bec) {
                refusal = refusal_for(bec, parser.get());
                if (!refusal) break;
            }
        }
        deadline.expires_never();
        if (refusal) {
            // What was parsed before the failure (the origin, for one) is what the layers see.
            Request partial = header_of(parser.get());
            co_await refuse(stream, buffer, *app, std::move(partial), std::move(*refusal), parser.get().version());
            co_return;
        }

        if (!slot->begin_work()) break;  // closed to make room meanwhile
        BeastRequest breq = parser.release();
        const unsigned version = breq.version();
        const bool keep_alive = breq.keep_alive();
        Request req = header_of(breq);
        req.body = std::move(breq.body());
        Reply reply = co_await run_app(*app, req);
        bool close_after = !keep_alive;
        if (reply.websocket && beast::websocket::is_upgrade(breq)) {
            if (auto problem = handshake_problem(breq, reply.response)) {
                reply = Reply(std::move(*problem));
                close_after = true;
            } else {
                bhttp::response<bhttp::empty_body> switching{bhttp::status::switching_protocols, version};
                switching.set(bhttp::field::upgrade, "websocket");
                switching.set(bhttp::field::connection, "Upgrade");
                switching.set(bhttp::field::sec_websocket_accept,
                              websocket_accept(breq[bhttp::field::sec_websocket_key]));
                const auto uec = co_await write_message(stream, switching);
                if (uec) co_return;
                tcp::socket upgraded = stream.release_socket();
                co_await run_websocket(std::move(upgraded), std::move(buffer), std::move(reply.websocket), limits);
                co_return;
            }
        }
        if (reply.events) {
            co_await run_events(std::move(stream), reply.response, std::move(reply.events));
            co_return;
        }
        auto out = to_beast(reply.response, version, !close_after);
        const auto wec = co_await write_message(stream, out);
        if (wec || close_after) break;
        slot->end_work();
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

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

rt::Task<void> EventStream::closed() {
    std::array<char, 512> dropped;
    for (;;) {
        auto [ec, n] = co_await impl_->stream.socket().async_read_some(asio::buffer(dropped), use_tuple);
        if (ec) co_return;
    }
}

namespace {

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

}  // namespace

tcp::acceptor open_listener(const asio::any_io_executor& ex, const tcp::endpoint& endpoint,
                            boost::system::error_code& ec) {
    tcp::acceptor acceptor(ex);
    acceptor.open(endpoint.protocol(), ec);
    // Asio opens its sockets without close-on-exec.
    if (!ec && !platform::set_close_on_exec(acceptor.native_handle()).ok())
        ec = boost::system::error_code(errno, boost::system::system_category());
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    return acceptor;
}

namespace {

// Event loops that connections are pinned to, one thread each, started with
// the server: a new connection's first request does not wait for a thread to
// be created and to fault in its stack. A connection's reads, handler and
// writes all run on the thread of its loop: a request wakes that thread alone,
// where a loop shared by every worker handed each step to whichever worker was
// woken for it. Once woken, a loop's thread runs before the install's and the
// pools' long work.
class Loops {
public:
    struct Loop {
        Loop() : io(1), guard(io.get_executor()), connections(io.get_executor()) {}
        asio::io_context io;
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
        rt::TaskGroup connections;  // declared after `io`: cancelled while the loop still exists
        std::thread thread;
    };

    explicit Loops(unsigned count) : loops_(std::max(count, 1u)) {
        for (auto& slot : loops_) {
            slot = std::make_unique<Loop>();
            slot->thread = std::thread([loop = slot.get()] {
                platform::prefer_prompt_wakeups();
                loop->io.run();
            });
        }
    }
    Loops(const Loops&) = delete;
    Loops& operator=(const Loops&) = delete;
    ~Loops() { stop(); }

    // The next loop in turn.
    Loop& next() {
        auto& slot = loops_[turn_];
        turn_ = (turn_ + 1) % loops_.size();
        return *slot;
    }

    void cancel() {
        for (auto& l : loops_) l->connections.cancel();
    }

    rt::Task<void> wait() {
        for (auto& l : loops_) {
            auto waited = l->connections.wait();
            co_await std::move(waited);
        }
    }

    // Ends the loops' threads; what is still queued on a loop is dropped with
    // it. A pool thread may still be returning from handing a connection's
    // offloaded work back to its loop: the loop outlives that post.
    void stop() {
        for (auto& l : loops_) {
            l->guard.reset();
            l->io.stop();
            if (l->thread.joinable()) l->thread.join();
            rt::wait_for_outside_posts(l->io);
        }
    }

private:
    std::vector<std::unique_ptr<Loop>> loops_;
    std::size_t turn_ = 0;
};

}  // namespace

std::size_t connection_limit_for(std::uint64_t open_files) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(open_files / 4, 16, 1024));
}

rt::Task<Result<void>> serve(tcp::acceptor acceptor, Handler app, ServerLimits limits) {
    auto shared = std::make_shared<const Handler>(std::move(app));
    auto connections = ConnectionTable::make(limits.max_connections);
    Loops loops(platform::usable_core_count());
    Result<void> ended = ok();
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
        if (ec) {
            if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
                ended = Error::msg("accept failed: " + ec.message());
                break;
            }
            // Transient (out of descriptors, aborted handshake): back off and go on.
            try {
                co_await rt::sleep(std::chrono::milliseconds(10));
            } catch (const std::exception& e) {
                ended = Error::msg(std::string("accept failed: ") + e.what());
                break;
            }
            continue;
        }
        // Asio accepts without close-on-exec.
        if (!platform::set_close_on_exec(socket.native_handle()).ok()) continue;  // closed with the socket
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        loops.next().connections.spawn(session(std::move(socket), shared, limits, connections), "http connection");
    }
    // Serving ends: so does every connection, before this returns (the caller
    // may be cancelled already, which must not cut this wait short).
    loops.cancel();
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await loops.wait();
    loops.stop();
    co_return ended;
}

}  // namespace tarnel::http

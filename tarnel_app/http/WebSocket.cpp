// The WebSocket protocol (RFC 6455) on the server's side, after the upgrade.
// Beast's stream is not used: it fails the connection on a text message that
// is not UTF-8 (the service drops such a message like any other malformed one)
// and echoes close codes the RFC forbids.

#include "tarnel_app/http/WebSocket.hpp"

#include <array>
#include <optional>

#include <openssl/evp.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "tarnel_app/http/WebSocketSession.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"

namespace tarnel::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

enum Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

namespace close_code {
constexpr std::uint16_t normal = 1000;
constexpr std::uint16_t protocol_error = 1002;
constexpr std::uint16_t bad_payload = 1007;
constexpr std::uint16_t too_big = 1009;
}  // namespace close_code

// The codes a peer may send in a close frame: those RFC 6455 defines for the
// wire, those registered since (1012-1014) and the range for applications.
bool valid_close_code(std::uint16_t c) {
    return (c >= 1000 && c <= 1003) || (c >= 1007 && c <= 1014) || (c >= 3000 && c <= 4999);
}

struct FrameHeader {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::uint64_t length = 0;
    std::array<std::uint8_t, 4> key{};
};

enum class ReadStatus { Ok, Ended, ProtocolError };

// How long a close started here waits for the peer's close frame.
constexpr auto kCloseWait = std::chrono::seconds(5);

}  // namespace

struct WebSocket::Impl {
    Impl(tcp::socket s, beast::flat_buffer received, const ServerLimits& limits)
        : socket(std::move(s)), in(std::move(received)), max_message(limits.max_ws_message) {}

    tcp::socket socket;
    beast::flat_buffer in;  // received, not parsed yet
    std::size_t max_message;
    rt::AsyncMutex write_lock;  // frames are written whole, one at a time
    bool read_done = false;     // a close frame arrived, or reading failed
    bool close_sent = false;
    bool broken = false;  // the socket failed or was shut
    int reads_pending = 0;
    Clock::time_point last_received = Clock::now();

    rt::Task<bool> fill(std::size_t n);
    rt::Task<ReadStatus> read_header(FrameHeader& h);
    rt::Task<bool> read_payload(const FrameHeader& h, std::string& out);
    rt::Task<bool> send_frame(std::uint8_t opcode, std::string_view payload);
    rt::Task<void> send_close(std::uint16_t code);
    // Fails the connection: a close frame with `code`, then the socket is shut.
    rt::Task<Result<WsMessage>> fail(std::uint16_t code, std::string why);
    // Answers the peer's close frame and shuts the socket.
    rt::Task<Result<WsMessage>> closed_by_peer(std::string_view payload);
    void shut();
};

rt::Task<bool> WebSocket::Impl::fill(std::size_t n) {
    struct Pending {
        int& count;
        explicit Pending(int& c) : count(c) { ++count; }
        ~Pending() { --count; }
    };
    while (in.size() < n) {
        Pending pending(reads_pending);
        auto [ec, got] = co_await socket.async_read_some(in.prepare(std::max<std::size_t>(n - in.size(), 64 * 1024)), use_tuple);
        if (ec) {
            if (ec != asio::error::operation_aborted) broken = true;  // a cancelled read leaves the socket usable
            co_return false;
        }
        in.commit(got);
        last_received = Clock::now();
    }
    co_return true;
}

rt::Task<ReadStatus> WebSocket::Impl::read_header(FrameHeader& h) {
    const bool started = co_await fill(2);
    if (!started) co_return ReadStatus::Ended;
    const auto* p = static_cast<const std::uint8_t*>(in.data().data());
    const std::uint8_t len7 = p[1] & 0x7F;
    const bool masked = (p[1] & 0x80) != 0;
    const std::size_t extra = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
    const std::size_t size = 2 + extra + (masked ? 4 : 0);
    const bool whole = co_await fill(size);
    if (!whole) co_return ReadStatus::Ended;
    p = static_cast<const std::uint8_t*>(in.data().data());
    h.fin = (p[0] & 0x80) != 0;
    h.opcode = p[0] & 0x0F;
    h.length = len7;
    if (extra) {
        h.length = 0;
        for (std::size_t i = 0; i < extra; ++i) h.length = h.length << 8 | p[2 + i];
    }
    if (masked) std::copy_n(p + 2 + extra, 4, h.key.begin());
    const bool reserved_bits = (p[0] & 0x70) != 0;
    in.consume(size);
    // Clients mask every frame; lengths use their shortest form.
    if (reserved_bits || !masked) co_return ReadStatus::ProtocolError;
    if ((extra == 2 && h.length < 126) || (extra == 8 && (h.length <= 0xFFFF || h.length >> 63)))
        co_return ReadStatus::ProtocolError;
    switch (h.opcode) {
        case Continuation: case Text: case Binary: co_return ReadStatus::Ok;
        case Close: case Ping: case Pong:
            co_return h.fin && h.length <= 125 ? ReadStatus::Ok : ReadStatus::ProtocolError;
        default: co_return ReadStatus::ProtocolError;
    }
}

rt::Task<bool> WebSocket::Impl::read_payload(const FrameHeader& h, std::string& out) {
    std::uint64_t remaining = h.length;
    std::size_t offset = 0;
    while (remaining > 0) {
        const bool more = co_await fill(1);
        if (!more) co_return false;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in.size()));
        const std::size_t at = out.size();
        out.append(static_cast<const char*>(in.data().data()), n);
        for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<char>(out[at + i] ^ h.key[(offset + i) & 3]);
        in.consume(n);
        remaining -= n;
        offset += n;
    }
    co_return true;
}

rt::Task<bool> WebSocket::Impl::send_frame(std::uint8_t opcode, std::string_view payload) {
    auto guard = co_await write_lock.lock();
    if (broken || close_sent) co_return false;
    if (opcode == Close) close_sent = true;
    std::array<std::uint8_t, 10> head{};
    std::size_t n = 0;
    head[n++] = static_cast<std::uint8_t>(0x80 | opcode);
    const std::uint64_t len = payload.size();
    if (len < 126) {
        head[n++] = static_cast<std::uint8_t>(len);
    } else if (len <= 0xFFFF) {
        head[n++] = 126;
        for (int shift = 8; shift >= 0; shift -= 8) head[n++] = static_cast<std::uint8_t>(len >> shift);
    } else {
        head[n++] = 127;
        for (int shift = 56; shift >= 0; shift -= 8) head[n++] = static_cast<std::uint8_t>(len >> shift);
    }
    const std::array<asio::const_buffer, 2> frame{asio::buffer(head.data(), n), asio::buffer(payload)};
    auto [ec, written] = co_await asio::async_write(socket, frame, use_tuple);
    if (ec) {
        broken = true;
        co_return false;
    }
    co_return true;
}

rt::Task<void> WebSocket::Impl::send_close(std::uint16_t code) {
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    co_await send_frame(Close, std::string_view(payload, 2));
}

void WebSocket::Impl::shut() {
    read_done = true;
    broken = true;
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

rt::Task<Result<WsMessage>> WebSocket::Impl::fail(std::uint16_t code, std::string why) {
    read_done = true;
    co_await send_close(code);
    shut();
    co_return Error(WsClosedError()).context(std::move(why));
}

rt::Task<Result<WsMessage>> WebSocket::Impl::closed_by_peer(std::string_view payload) {
    read_done = true;
    std::uint16_t answer = close_code::normal;  // a close frame without a code
    if (payload.size() == 1) {
        answer = close_code::protocol_error;
    } else if (payload.size() >= 2) {
        const auto code = static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[0]) << 8 |
                                                     static_cast<std::uint8_t>(payload[1]));
        if (!valid_close_code(code)) answer = close_code::protocol_error;
        else if (!text::valid_utf8(payload.substr(2))) answer = close_code::bad_payload;
        else answer = code;
    }
    co_await send_close(answer);  // nothing when this answers our own close frame
    shut();
    co_return WsClosedError();
}

rt::Task<Result<WsMessage>> WebSocket::read() {
    Impl& s = *impl_;
    if (s.read_done || s.broken) co_return WsClosedError();
    std::optional<WsMessage::Kind> kind;
    std::string data;
    for (;;) {
        FrameHeader h;
        const ReadStatus status = co_await s.read_header(h);
        if (status == ReadStatus::Ended) {
            s.read_done = true;
            co_return WsClosedError();
        }
        if (status == ReadStatus::ProtocolError)
            co_return co_await s.fail(close_code::protocol_error, "websocket protocol error");
        if (h.opcode >= Close) {
            std::string payload;
            const bool complete = co_await s.read_payload(h, payload);
            if (!complete) {
                s.read_done = true;
                co_return WsClosedError();
            }
            if (h.opcode == Ping) co_await s.send_frame(Pong, payload);
            if (h.opcode == Close) co_return co_await s.closed_by_peer(payload);
            continue;
        }
        // A message is one text or binary frame, then continuation frames.
        if ((h.opcode == Continuation) != kind.has_value())
            co_return co_await s.fail(close_code::protocol_error, "websocket protocol error");
        if (!kind) kind = h.opcode == Text ? WsMessage::Kind::Text : WsMessage::Kind::Binary;
        if (h.length > s.max_message - data.size())
            co_return co_await s.fail(close_code::too_big, "websocket message too large");
        const bool complete = co_await s.read_payload(h, data);
        if (!complete) {
            s.read_done = true;
            co_return WsClosedError();
        }
        if (h.fin) co_return WsMessage{*kind, std::move(data)};
    }
}

rt::Task<Result<void>> WebSocket::send_text(std::string text) {
    const bool sent = co_await impl_->send_frame(Text, text);
    if (!sent) co_return Error(WsClosedError()).context("websocket send failed");
    co_return ok();
}

rt::Task<void> WebSocket::close() {
    Impl& s = *impl_;
    if (s.close_sent || s.broken) co_return;
    co_await s.send_close(close_code::normal);
    // The peer answers with its own close frame (what it sends before is
    // dropped); a peer that does not answer soon is not waited for.
    asio::steady_timer limit(s.socket.get_executor(), kCloseWait);
    limit.async_wait([impl = impl_](boost::system::error_code ec) {
        boost::system::error_code ignored;
        if (!ec) impl->socket.cancel(ignored);
    });
    while (!s.read_done && !s.broken) {
        auto dropped = co_await read();
        (void)dropped;
    }
    limit.cancel();
    s.shut();
}

rt::Task<void> WebSocket::drain_until_closed() {
    for (;;) {
        auto message = co_await read();
        if (!message.ok()) co_return;
    }
}

std::string websocket_accept(std::string_view key) {
    digest::Hasher sha1(digest::Algorithm::Sha1);
    sha1.update(key);
    sha1.update(std::string_view("258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
    const auto digest = sha1.finish();
    std::array<unsigned char, 64> text{};
    const int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digest.size()));
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
}

namespace {

// Pings a connection that has been quiet for half of `idle` while someone reads
// it, and shuts it when nothing at all arrives within the whole of `idle`.
rt::Task<void> keep_alive(std::shared_ptr<WebSocket::Impl> s, std::chrono::milliseconds idle) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Whether the peer stayed quiet until `deadline`; with no read pending the
    // handler is busy, which does not make the peer idle.
    auto quiet_until = [&](Clock::time_point since, Clock::time_point deadline) -> rt::Task<bool> {
        timer.expires_at(deadline);
        co_await timer.async_wait(asio::use_awaitable);
        if (s->reads_pending == 0) s->last_received = std::max(s->last_received, Clock::now());
        co_return s->last_received == since;
    };
    for (;;) {
        if (s->broken) co_return;
        const auto since = s->last_received;
        const bool quiet = co_await quiet_until(since, since + idle / 2);
        if (!quiet) continue;
        co_await s->send_frame(Ping, std::string_view());
        const bool still_quiet = co_await quiet_until(since, since + idle);
        if (!still_quiet) continue;
        s->shut();
        co_return;
    }
}

}  // namespace

rt::Task<void> run_websocket(tcp::socket socket, beast::flat_buffer leftover, WebSocketHandler handler,
                             ServerLimits limits) {
    using namespace asio::experimental::awaitable_operators;
    auto impl = std::make_shared<WebSocket::Impl>(std::move(socket), std::move(leftover), limits);
    // Named first: GCC 12 mishandles temporaries with destructors in a co_await expression.
    auto handling = handler(WebSocket(impl));
    auto watching = keep_alive(impl, limits.ws_idle_timeout);
    co_await (std::move(handling) || std::move(watching));
    if (!impl->broken) {
        co_await impl->send_close(close_code::normal);
        impl->shut();
    }
}

}  // namespace tarnel::http

/*
 * Drives a socket with asynchronous reads and deadlines but gives tests blocking calls. Received
 * bytes collect in one pending buffer, and each reading method waits for its own condition on that
 * buffer and then cuts off the part it returns, so what follows stays for the next call. The free
 * functions build WebSocket frames and take the status from an answer's head.
 */
#include "tarnel_app/tests/support/RawClient.hpp"

#include <array>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace tarnel::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct RawClient::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    std::array<char, 64 * 1024> chunk{};
    std::string pending;  // received, not handed out yet
    bool reading = false;
    bool closed = false;

    // Reads until `done` holds, the peer closes, or `limit` passes.
    bool fill(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && !closed) {
            // A read that outlived an earlier call's limit is still outstanding and will write
            // into `chunk`; starting a second one would have both use the same array.
            if (!reading) {
                reading = true;
                socket.async_read_some(asio::buffer(chunk), [this](boost::system::error_code ec, std::size_t n) {
                    reading = false;
                    // Any read error counts as closed, a reset as well as an orderly end.
                    if (ec) closed = true;
                    else pending.append(chunk.data(), n);
                });
            }
            // The context stops once it runs out of work and would then run nothing until
            // restarted.
            io.restart();
            if (io.run_one_until(deadline) == 0) break;
        }
        // Asked again because the loop also ends on a close or at the deadline, where the
        // condition may or may not hold.
        return done();
    }
};

RawClient::RawClient(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
RawClient::~RawClient() = default;

void RawClient::send(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()), ec);
}

std::optional<std::string> RawClient::until_closed(std::chrono::milliseconds limit) {
    // On a timeout the bytes received so far stay pending for a later read.
    if (!impl_->fill([this] { return impl_->closed; }, limit)) return std::nullopt;
    return std::exchange(impl_->pending, {});
}

std::optional<std::string> RawClient::read_exactly(std::size_t n, std::chrono::milliseconds limit) {
    if (!impl_->fill([&] { return impl_->pending.size() >= n; }, limit)) return std::nullopt;
    std::string out = impl_->pending.substr(0, n);
    impl_->pending.erase(0, n);
    return out;
}

std::optional<std::string> RawClient::read_head(std::chrono::milliseconds limit) {
    if (!impl_->fill([this] { return impl_->pending.find("\r\n\r\n") != std::string::npos; }, limit)) return std::nullopt;
    // The 4 takes in the blank line itself. From "HTTP/1.1 101 X\r\n\r\nabc" the head is 18 bytes,
    // and "abc", perhaps the first frame after an upgrade, stays pending.
    const std::size_t end = impl_->pending.find("\r\n\r\n") + 4;
    std::string out = impl_->pending.substr(0, end);
    impl_->pending.erase(0, end);
    return out;
}

std::optional<std::string> RawClient::upgrade(const std::string& target, const std::string& extra_headers) {
    // Each line in `extra_headers` must bring its own "\r\n", since the one added after them ends
    // the head.
    send("GET " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         extra_headers + "\r\n");
    return read_head();
}

namespace {

std::string frame(std::uint8_t first, std::string_view payload, bool masked) {
    std::string out(1, static_cast<char>(first));
    const std::uint8_t mask_bit = masked ? 0x80 : 0;
    // Lengths below 126 fit in the second byte; otherwise 126 stands there and two bytes follow,
    // high byte first. An unmasked payload of 300 bytes gives 0x7E 0x01 0x2C.
    if (payload.size() < 126) {
        out += static_cast<char>(mask_bit | payload.size());
    } else {
        out += static_cast<char>(mask_bit | 126);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size() & 0xFF);
    }
    if (masked) out.append(4, '\0');
    out.append(payload);
    return out;
}

}  // namespace

std::string client_frame(std::uint8_t first, std::string_view payload) { return frame(first, payload, true); }
std::string server_frame(std::uint8_t first, std::string_view payload) { return frame(first, payload, false); }

unsigned status_of(std::string_view head) {
    // "HTTP/1.1 " takes 9 characters and the code 3 more, hence at least 12.
    if (!head.starts_with("HTTP/1.") || head.size() < 12) return 0;
    unsigned status = 0;
    for (char c : head.substr(9, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + static_cast<unsigned>(c - '0');
    }
    return status;
}

}  // namespace tarnel::testing

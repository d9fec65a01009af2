#pragma once
// A plain TCP client for tests that speak HTTP or WebSocket byte by byte
// (malformed requests, raw frames). Every wait is bounded: a server that never
// answers or never closes fails the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::testing {

class RawClient {
public:
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends `bytes`; a failure (the server closed already) is ignored: what it
    // answered is what the test looks at.
    void send(std::string_view bytes);
    // Everything received until the server closes the connection; nullopt when
    // it is still open after `limit`.
    std::optional<std::string> until_closed(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The next `n` bytes (nullopt when they do not come within `limit`).
    std::optional<std::string> read_exactly(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Up to and including the blank line that ends an HTTP head.
    std::optional<std::string> read_head(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sends a WebSocket upgrade request for `target` and returns the answer's head.
    std::optional<std::string> upgrade(const std::string& target, const std::string& extra_headers = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A client WebSocket frame: FIN and opcode in `first`, masked with a zero key
// (so the payload travels as written).
std::string client_frame(std::uint8_t first, std::string_view payload);
// A server WebSocket frame as the server must write it (unmasked).
std::string server_frame(std::uint8_t first, std::string_view payload);
// The status code of an HTTP answer's head ("HTTP/1.1 431 ..." gives 431), 0 if none.
unsigned status_of(std::string_view head);

}  // namespace tarnel::testing

#pragma once
// Serves the HTTP application on a bound listener.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::http {

struct ServerLimits {
    std::size_t max_body = 16u << 20;        // request bodies
    std::size_t max_ws_message = 16u << 20;  // incoming WebSocket messages
    std::size_t max_header_bytes = 64u << 10;  // request line and header fields together
    std::size_t max_headers = 100;           // header fields of one request
    // A new connection that sends nothing within this time is closed.
    std::chrono::milliseconds first_byte_timeout = std::chrono::seconds(5);
    // A kept-alive connection with no request started within this time is closed.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
    // From a request's first byte to the end of its headers, and from there to
    // the end of its body; a request that takes longer closes its connection.
    std::chrono::milliseconds header_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds body_timeout = std::chrono::seconds(60);
    // A WebSocket that receives nothing for half this time is pinged, and is
    // closed when nothing (not even the pong) arrives within the whole of it.
    std::chrono::milliseconds ws_idle_timeout = std::chrono::seconds(300);
    // Open connections at most (ConnectionTable.hpp: beyond it, a new connection
    // closes the one that has waited longest for its peer).
    std::size_t max_connections = 1024;
};

// The connection limit for a process that may hold `open_files` descriptors: a
// quarter of them, the rest left to files, databases, child processes and
// outgoing connections; at least 16 and at most 1024.
std::size_t connection_limit_for(std::uint64_t open_files);

// A socket listening on `endpoint`, with address reuse, kept from child
// processes (close-on-exec); on failure `ec` tells why and the socket is closed.
boost::asio::ip::tcp::acceptor open_listener(const boost::asio::any_io_executor& ex,
                                             const boost::asio::ip::tcp::endpoint& endpoint,
                                             boost::system::error_code& ec);

// Accepts connections until the acceptor fails or the call is cancelled; each
// connection (kept from child processes) is pinned to one of the server's event
// loops (a thread each, one per core, started as connections arrive), where its
// reads, its handler and its writes run, and is tracked: when serving ends,
// every open connection (WebSockets and event streams too) is closed before
// this returns. Returns the error that ended the accept loop.
//
// Open connections are held to `limits.max_connections`: at the limit, a new
// connection closes the one that has waited longest for a request (or is
// closed itself when every open one is busy with a request, a WebSocket or an
// event stream).
//
// Requests that cannot be served are answered and their connection closed:
// 400 (malformed), 413 (body over `max_body`), 414 (request line over
// `max_header_bytes`), 431 (header fields over `max_header_bytes` or
// `max_headers`). Those answers go through `app` as the request's `refusal`.
// A connection that is too slow to send a request is closed without one.
rt::Task<Result<void>> serve(boost::asio::ip::tcp::acceptor acceptor, Handler app, ServerLimits limits = {});

}  // namespace tarnel::http

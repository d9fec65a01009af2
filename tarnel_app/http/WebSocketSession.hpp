#pragma once
// The server's side of a WebSocket connection after the HTTP upgrade (for the
// server only: it brings Asio and Beast along).

#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "tarnel_app/http/Server.hpp"

namespace tarnel::http {

// Completion token of the server's awaits: the error code comes back with the result.
inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// The Sec-WebSocket-Accept value answering a Sec-WebSocket-Key.
std::string websocket_accept(std::string_view key);

// Runs `handler` on the upgraded connection until it returns, then closes the
// connection. `leftover` holds the bytes read past the upgrade request. The
// socket's executor must be the strand this runs on.
rt::Task<void> run_websocket(boost::asio::ip::tcp::socket socket, boost::beast::flat_buffer leftover,
                             WebSocketHandler handler, ServerLimits limits);

}  // namespace tarnel::http

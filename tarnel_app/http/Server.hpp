#pragma once
// Serves the HTTP application on a bound listener until the process ends.

#include <cstddef>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::http {

struct ServerLimits {
    std::size_t max_body = 16u << 20;        // request bodies
    std::size_t max_ws_message = 16u << 20;  // incoming WebSocket messages
};

// Accepts connections until the acceptor fails; each connection runs on a strand
// of its own. Returns the error that ended the accept loop.
rt::Task<Result<void>> serve(boost::asio::ip::tcp::acceptor acceptor, Handler app, ServerLimits limits = {});

}  // namespace tarnel::http

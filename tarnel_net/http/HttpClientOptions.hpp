#pragma once
// Settings of a finished HTTP client (set through `HttpClientBuilder`).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "tarnel_net/http/HttpHeaders.hpp"

namespace tarnel::net {

enum class ProxyMode { FromEnvironment, None };
enum class Decompression { On, Off };

struct HttpClientOptions {
    std::string user_agent;
    HttpHeaders default_headers;  // added to requests that lack them
    ProxyMode proxy = ProxyMode::FromEnvironment;
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<std::chrono::milliseconds> timeout;  // whole exchange, body included
    // A transfer that receives nothing for this long fails with Timeout, however
    // long it has run (whole seconds; for large downloads instead of `timeout`).
    std::optional<std::chrono::seconds> stall_timeout;
    unsigned max_redirects = 10;                       // 0: redirects are not followed
    Decompression decompression = Decompression::On;   // gzip, deflate, br as curl supports
    std::size_t max_body_size = std::size_t{128} << 20;  // buffered bodies only
};

}  // namespace tarnel::net

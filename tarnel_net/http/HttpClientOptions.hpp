#pragma once
// Settings of a finished HTTP client (set through `HttpClientBuilder`). No
// client waits without bounds: every one has a connect time-out and a stall
// limit, the defaults below unless its builder sets others.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "tarnel_net/http/HttpHeaders.hpp"

namespace tarnel::net {

enum class ProxyMode { FromEnvironment, None };
enum class Decompression { On, Off };
// The thread driving a client's own connection pool: one like any other, or a
// thread of bulk work (see tarnel_scheduler/PoolThreads.hpp), which gives way
// to the threads answering requests.
enum class TransferThread { Usual, Bulk };

// A transfer whose speed (bytes sent and received per second) stays below
// `floor` for `period` fails with Timeout, however long it has run: a peer
// that accepts a connection and never answers ends there. Whole seconds; the
// speed is curl's average over the last five seconds, so a transfer that
// stops dead after moving data fails up to five seconds after `period`.
struct StallLimit {
    std::size_t floor = 1;
    std::chrono::seconds period{30};
    bool operator==(const StallLimit&) const = default;
};

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{15000};
inline constexpr StallLimit kDefaultStallLimit{};

struct HttpClientOptions {
    std::string user_agent;
    HttpHeaders default_headers;  // added to requests that lack them
    ProxyMode proxy = ProxyMode::FromEnvironment;
    std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
    // The whole exchange, body included; none: bounded by the stall limit only
    // (large bodies).
    std::optional<std::chrono::milliseconds> timeout;
    StallLimit stall = kDefaultStallLimit;
    unsigned max_redirects = 10;                       // 0: redirects are not followed
    Decompression decompression = Decompression::On;   // gzip, deflate, br as curl supports
    std::size_t max_body_size = std::size_t{128} << 20;  // buffered bodies only
};

}  // namespace tarnel::net

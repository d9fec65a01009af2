#pragma once
// Builds an `HttpClient`. A builder is a plain value: copy it to derive
// variants (another layer, another time-out) before finishing them.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_net/http/HttpClientOptions.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::net {

class HttpClient;

class HttpClientBuilder {
public:
    HttpClientBuilder& user_agent(std::string text);
    HttpClientBuilder& default_header(std::string name, std::string value);
    // Never use a proxy, neither configured nor from the environment.
    HttpClientBuilder& no_proxy();
    HttpClientBuilder& connect_timeout(std::chrono::milliseconds d);
    HttpClientBuilder& timeout(std::chrono::milliseconds d);
    HttpClientBuilder& stall_limit(StallLimit limit);
    // Follows at most `limit` redirects; 0 turns following off.
    HttpClientBuilder& max_redirects(unsigned limit);
    HttpClientBuilder& decompression(Decompression mode);
    HttpClientBuilder& max_body_size(std::size_t bytes);
    // Appends a layer; layers run in the order they were added.
    HttpClientBuilder& with(std::shared_ptr<HttpMiddleware> layer);
    // The client built gets a connection pool of its own (a libcurl multi
    // handle and the thread driving it) instead of the process-wide one, with
    // at most `max_host_connections` connections to one host (0: no limit):
    // further requests to that host wait for a free connection, driven by a
    // thread of the kind `thread`. Each `build` makes a new pool, shared by the
    // copies of that client.
    HttpClientBuilder& own_connection_pool(unsigned max_host_connections,
                                           TransferThread thread = TransferThread::Usual);
    // Once `stop` is cancelled (its owner stops), every transfer of the client
    // built (its copies included) ends at once with an HttpError of kind
    // Aborted, and a later one fails so without starting; the layers see that
    // failure as any other.
    HttpClientBuilder& stopped_by(rt::CancellationToken stop);

    const HttpClientOptions& options() const { return options_; }
    HttpClient build() const;

private:
    HttpClientOptions options_;
    std::vector<std::shared_ptr<HttpMiddleware>> layers_;
    std::optional<unsigned> own_pool_;
    TransferThread own_pool_thread_ = TransferThread::Usual;
    std::optional<rt::CancellationToken> stop_;
};

}  // namespace tarnel::net

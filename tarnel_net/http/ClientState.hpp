#pragma once
// Internal: what copies of one client share, and the transfer at the end of the chain.

#include <memory>
#include <optional>
#include <vector>

#include "tarnel_net/http/HttpClientOptions.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::net::detail {

class CurlEngine;

struct ClientState {
    HttpClientOptions options;
    std::vector<std::shared_ptr<HttpMiddleware>> layers;
    std::shared_ptr<CurlEngine> engine;  // none: the process-wide one
    std::optional<rt::CancellationToken> stop;  // HttpClientBuilder::stopped_by
};

// Runs one transfer on the client's curl thread. Everything needed is copied
// before the first suspension, so `state` and `req` may go away afterwards.
rt::Task<tarnel::Result<HttpResponse>> perform(const ClientState& state, const HttpRequest& req);

}  // namespace tarnel::net::detail

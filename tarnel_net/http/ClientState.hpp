#pragma once
// Internal: what copies of one client share, and the transfer at the end of the chain.

#include <memory>
#include <vector>

#include "tarnel_net/http/HttpClientOptions.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"

namespace tarnel::net::detail {

struct ClientState {
    HttpClientOptions options;
    std::vector<std::shared_ptr<HttpMiddleware>> layers;
};

// Runs one transfer on the shared curl thread. Everything needed is copied
// before the first suspension, so `options` and `req` may go away afterwards.
rt::Task<tarnel::Result<HttpResponse>> perform(const HttpClientOptions& options, const HttpRequest& req);

}  // namespace tarnel::net::detail

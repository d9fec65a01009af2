/*
 * Decides for each request, by its address, whether the key header is set or removed, then passes
 * it on.
 */
#include "tarnel_net/download/CdnAuthLayer.hpp"

namespace tarnel::net::detail {

rt::Task<Result<HttpResponse>> CdnAuthLayer::handle(HttpRequest& req, Extensions& ext, Next next) {
    std::optional<Secret<std::string>> key;
    if (auth_) key = auth_->key_for(req.url);
    if (key) req.header("x-api-key", key->expose());
    else req.headers.remove("x-api-key");
    co_return co_await next(req, ext);
}

}  // namespace tarnel::net::detail

#include "tarnel_net/download/CdnAuthLayer.hpp"

#include "tarnel_net/download/CurseForgeAuth.hpp"

namespace tarnel::net::detail {

rt::Task<Result<HttpResponse>> CdnAuthLayer::handle(HttpRequest& req, Extensions& ext, Next next) {
    if (auto key = curseforge_cdn_auth(req.url)) req.header("x-api-key", key->expose());
    else req.headers.remove("x-api-key");
    co_return co_await next(req, ext);
}

}  // namespace tarnel::net::detail

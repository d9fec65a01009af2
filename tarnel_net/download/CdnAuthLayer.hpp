#pragma once
// Internal: the downloader's layer that adds the CurseForge API key to
// requests for the CurseForge file CDN host, and to no other request.

#include "tarnel_net/http/HttpMiddleware.hpp"

namespace tarnel::net::detail {

class CdnAuthLayer final : public HttpMiddleware {
public:
    rt::Task<Result<HttpResponse>> handle(HttpRequest& req, Extensions& ext, Next next) override;
};

}  // namespace tarnel::net::detail

#pragma once
// Internal: the downloader's layer that adds the CurseForge API key to
// requests for the CurseForge file CDN, and to no other request.

#include <optional>

#include "tarnel_net/download/CurseForgeAuth.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"

namespace tarnel::net::detail {

class CdnAuthLayer final : public HttpMiddleware {
public:
    explicit CdnAuthLayer(std::optional<CurseForgeAuth> auth) : auth_(std::move(auth)) {}
    rt::Task<Result<HttpResponse>> handle(HttpRequest& req, Extensions& ext, Next next) override;

private:
    std::optional<CurseForgeAuth> auth_;
};

}  // namespace tarnel::net::detail

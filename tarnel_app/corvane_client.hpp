#pragma once
// Web clients of the product's web services and of the two content platforms:
// the service's user agent and a layer that adds the platforms' headers.

#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClientBuilder.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"

namespace tarnel::app {

inline constexpr const char* kUserAgent = "VXL Tarnel PROD 2.0.40";

// Adds the JSON headers to requests bound for the CurseForge or the Modrinth
// API host, and the CurseForge API key to those that go over HTTPS to the
// CurseForge API's origin (net::CurseForgeAuth decides, hop by hop: such a
// request follows its redirects here, and a hop to another origin goes out
// without the key).
class AddHeaderMiddleware final : public net::HttpMiddleware {
public:
    rt::Task<Result<net::HttpResponse>> handle(net::HttpRequest& req, net::Extensions& ext, net::Next next) override;
};

// An unfinished client with the user agent and AddHeaderMiddleware.
net::HttpClientBuilder client_builder();

// An unfinished client for `base_api` with the user agent and AddHeaderMiddleware.
// Fails with "Failed to parse Vexlar API base URL" when `base_api` is no URL.
Result<net::HttpClientBuilder> get_client(std::string_view base_api);

}  // namespace tarnel::app

#pragma once
// The web clients of the service, all built here from one configuration read
// at start-up: the service's user agent, a layer that adds the platforms'
// headers, and the bounds of every wait on an outside service.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/managers/app/WebConfig.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/CurseForgeAuth.hpp"
#include "tarnel_net/http/HttpClientBuilder.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::app {

inline constexpr const char* kUserAgent = "VXL Tarnel PROD 2.0.40";

// Adds the JSON headers to requests bound for the CurseForge or the Modrinth
// API host, and the CurseForge API key to those that go over HTTPS to the
// CurseForge API's origin (net::CurseForgeAuth decides, hop by hop: such a
// request follows its redirects here, and a hop to another origin goes out
// without the key). The addresses are parsed once, when the layer is made.
class AddHeaderMiddleware final : public net::HttpMiddleware {
public:
    // Fails with "Failed to parse CURSEFORGE_API_BASE environment variable",
    // "Failed to parse MODRINTH_API_BASE URL" or "Failed to parse
    // CURSEFORGE_API_KEY as header value".
    static Result<std::shared_ptr<AddHeaderMiddleware>> create(const OutsideServices& services);

    rt::Task<Result<net::HttpResponse>> handle(net::HttpRequest& req, net::Extensions& ext, net::Next next) override;

private:
    AddHeaderMiddleware(std::optional<std::string> curseforge_host, net::CurseForgeAuth key,
                        std::optional<std::string> modrinth_host)
        : curseforge_host_(std::move(curseforge_host)), key_(std::move(key)), modrinth_host_(std::move(modrinth_host)) {}

    std::optional<std::string> curseforge_host_;
    net::CurseForgeAuth key_;
    std::optional<std::string> modrinth_host_;
};

// Unfinished clients: callers append layers (the response cache, retries) and
// build them. None of them waits on an outside service without a bound, and
// every one ends its transfers with the service's stop (`stop`).
class WebClients {
public:
    // Fails as AddHeaderMiddleware::create does: a fault of the start-up.
    static Result<WebClients> create(WebConfig config);

    const WebConfig& config() const { return config_; }

    // Small answers (API calls, catalogues, icons): the user agent, the
    // platforms' headers, the connect time-out, the stall limit and the
    // total limit of an answer.
    net::HttpClientBuilder api() const;
    // The same for `base_api`, the product's web services; fails with
    // "Failed to parse Vexlar API base URL" when it is no URL.
    Result<net::HttpClientBuilder> get_client(std::string_view base_api) const;
    // Small answers from a client of its own: the user agent and the same
    // bounds, no layers.
    net::HttpClientBuilder own() const;
    // Large bodies (pack uploads and downloads): the user agent, the connect
    // time-out and the stall limit; no total limit and no layers.
    net::HttpClientBuilder transfer() const;

    // The service's stop: every transfer of every client built from these
    // builders ends at once (an HttpError of kind Aborted), and later ones
    // fail so, whoever waits for them: a job, a shared fetch, a procedure.
    void stop() const { stop_.cancel(); }

private:
    WebClients(WebConfig config, std::shared_ptr<AddHeaderMiddleware> headers)
        : config_(std::move(config)), headers_(std::move(headers)) {}

    WebConfig config_;
    std::shared_ptr<AddHeaderMiddleware> headers_;
    rt::CancellationToken stop_;
};

}  // namespace tarnel::app

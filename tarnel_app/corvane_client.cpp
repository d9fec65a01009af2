#include "tarnel_app/corvane_client.hpp"

#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_net/download/CurseForgeAuth.hpp"

namespace tarnel::app {
namespace {

constexpr unsigned kMaxRedirects = 10;

// Sends `req` with the key on every hop that `auth` allows it for, following
// redirects itself, so a redirect to another origin goes out without it.
rt::Task<Result<net::HttpResponse>> send_keyed(const net::CurseForgeAuth& auth, net::HttpRequest& req,
                                               net::Extensions& ext, net::Next next) {
    req.max_redirects = 0;
    for (unsigned hop = 0;; ++hop) {
        if (auto key = auth.key_for(req.url)) req.header("x-api-key", key->expose());
        else req.headers.remove("x-api-key");
        auto response = co_await next(req, ext);
        if (!response.ok() || !response->is_redirect() || hop == kMaxRedirects) co_return response;
        auto location = response->headers.get("Location");
        if (!location) co_return response;
        auto target = text::resolve_url(req.url, *location);
        if (!target) co_return response;
        req.url = std::move(*target);
        // As curl does: a 303, and a 301 or 302 after a POST, go on as a GET without a body.
        const bool post = req.method == net::HttpMethod::Post;
        if (response->status == 303 || (post && (response->status == 301 || response->status == 302))) {
            req.method = net::HttpMethod::Get;
            req.body.clear();
        }
    }
}

}  // namespace

rt::Task<Result<net::HttpResponse>> AddHeaderMiddleware::handle(net::HttpRequest& req, net::Extensions& ext,
                                                                  net::Next next) {
    auto target = text::parse_url(req.url);
    std::optional<std::string> host = target ? target->host : std::nullopt;

    const std::string curseforge_base = build::curseforge_api_base();
    auto curseforge = text::parse_url(curseforge_base);
    if (!curseforge) co_return Error::msg("Failed to parse CURSEFORGE_API_BASE environment variable");
    std::optional<net::CurseForgeAuth> key;
    if (host == curseforge->host) {
        // The key goes over HTTPS to the API's own origin only (plain HTTP to
        // a loopback base, as tests configure it).
        auto auth = net::CurseForgeAuth::create(curseforge_base, Secret(build::curseforge_api_key()),
                                                net::KeyTransport::AllowLoopbackHttp);
        if (!auth.ok()) co_return Error::msg("Failed to parse CURSEFORGE_API_KEY as header value");
        key = std::move(auth).value();
        req.header("Content-Type", "application/json");
        req.header("Accept", "application/json");
    }
    auto modrinth = text::parse_url(build::modrinth_api_base());
    if (!modrinth) co_return Error::msg("Failed to parse MODRINTH_API_BASE URL");
    if (host == modrinth->host) {
        req.header("Content-Type", "application/json");
        req.header("Accept", "application/json");
    }
    if (key) co_return co_await send_keyed(*key, req, ext, std::move(next));
    co_return co_await next(req, ext);
}

Result<net::HttpClientBuilder> get_client(std::string_view base_api) {
    if (!text::parse_url(base_api)) return Error::msg("Failed to parse Vexlar API base URL");
    return client_builder();
}

net::HttpClientBuilder client_builder() {
    net::HttpClientBuilder builder;
    builder.user_agent(kUserAgent);
    builder.with(std::make_shared<AddHeaderMiddleware>());
    return builder;
}

}  // namespace tarnel::app

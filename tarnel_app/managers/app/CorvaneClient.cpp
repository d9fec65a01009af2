/*
 * Builds the service's HTTP clients in steps and adds the headers the outside platforms need.
 * WebClients::create makes the header layer once and fails if an address or the key cannot be
 * used. transfer sets the user agent, the waits and the stop token, own adds the total limit, and
 * api adds the shared header layer. On each request that layer compares the host with the two
 * configured ones and hands CurseForge requests to send_keyed, which follows the redirects itself.
 */
#include "tarnel_app/managers/app/CorvaneClient.hpp"

#include "tarnel_core/text/Url.hpp"

namespace tarnel::app {
namespace {

constexpr unsigned kMaxRedirects = 10;

// Sends `req` with the key on every hop that `auth` allows it for, following
// redirects itself, so a redirect to another origin goes out without it.
rt::Task<Result<net::HttpResponse>> send_keyed(const net::CurseForgeAuth& auth, net::HttpRequest& req,
                                               net::Extensions& ext, net::Next next) {
    // Turned off below this layer, so that each redirect comes back here and the key is decided
    // anew for the next address.
    req.max_redirects = 0;
    for (unsigned hop = 0;; ++hop) {
        // The same req is sent on every hop, so without the removal a key set for the previous hop
        // would go along to the next origin.
        if (auto key = auth.key_for(req.url)) req.header("x-api-key", key->expose());
        else req.headers.remove("x-api-key");
        auto response = co_await next(req, ext);
        // hop starts at 0, so a limit of 10 redirects means at most 11 requests; the eleventh
        // answer is returned even if it is a redirect.
        if (!response.ok() || !response->is_redirect() || hop == kMaxRedirects) co_return response;
        auto location = response->headers.get("Location");
        if (!location) co_return response;
        // Location may be relative, so it is resolved against the address just asked; if that
        // fails, the redirect itself is the answer.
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

Result<std::shared_ptr<AddHeaderMiddleware>> AddHeaderMiddleware::create(const OutsideServices& services) {
    auto curseforge = text::parse_url(services.curseforge_api_base);
    if (!curseforge) return Error::msg("Failed to parse CURSEFORGE_API_BASE environment variable");
    // The key goes over HTTPS to the API's own origin only (plain HTTP to
    // a loopback base, as tests configure it).
    auto key = net::CurseForgeAuth::create(services.curseforge_api_base, services.curseforge_api_key,
                                           net::KeyTransport::AllowLoopbackHttp);
    if (!key.ok()) return Error::msg("Failed to parse CURSEFORGE_API_KEY as header value");
    auto modrinth = text::parse_url(services.modrinth_api_base);
    if (!modrinth) return Error::msg("Failed to parse MODRINTH_API_BASE URL");
    return std::shared_ptr<AddHeaderMiddleware>(
        new AddHeaderMiddleware(curseforge->host, std::move(key).value(), modrinth->host));
}

rt::Task<Result<net::HttpResponse>> AddHeaderMiddleware::handle(net::HttpRequest& req, net::Extensions& ext,
                                                                  net::Next next) {
    auto target = text::parse_url(req.url);
    const std::optional<std::string> host = target ? target->host : std::nullopt;
    // The host only picks the path taken. Whether the key goes along is decided by key_for, so a
    // request to this host can still leave without it.
    const bool to_curseforge = host == curseforge_host_;
    if (to_curseforge || host == modrinth_host_) {
        req.header("Content-Type", "application/json");
        req.header("Accept", "application/json");
    }
    if (to_curseforge) co_return co_await send_keyed(key_, req, ext, std::move(next));
    co_return co_await next(req, ext);
}

Result<WebClients> WebClients::create(WebConfig config) {
    auto headers = AddHeaderMiddleware::create(config.services);
    if (!headers.ok()) return std::move(headers).error();
    return WebClients(std::move(config), std::move(headers).value());
}

net::HttpClientBuilder WebClients::own() const {
    net::HttpClientBuilder builder = transfer();
    builder.timeout(config_.bounds.answer);
    return builder;
}

net::HttpClientBuilder WebClients::api() const {
    net::HttpClientBuilder builder = own();
    builder.with(headers_);
    return builder;
}

Result<net::HttpClientBuilder> WebClients::get_client(std::string_view base_api) const {
    // The address is checked but not built into the client: the parsed result is dropped.
    if (!text::parse_url(base_api)) return Error::msg("Failed to parse Vexlar API base URL");
    return api();
}

net::HttpClientBuilder WebClients::transfer() const {
    net::HttpClientBuilder builder;
    builder.user_agent(kUserAgent)
        .connect_timeout(config_.bounds.connect)
        .stall_limit(config_.bounds.stall)
        .stopped_by(stop_);
    return builder;
}

}  // namespace tarnel::app

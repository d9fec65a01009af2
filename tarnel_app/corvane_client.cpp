#include "tarnel_app/corvane_client.hpp"

#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::app {
namespace {

bool key_is_header_safe(std::string_view key) {
    for (unsigned char c : key)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

}  // namespace

rt::Task<Result<net::HttpResponse>> AddHeaderMiddleware::handle(net::HttpRequest& req, net::Extensions& ext,
                                                                  net::Next next) {
    auto target = text::parse_url(req.url);
    std::optional<std::string> host = target ? target->host : std::nullopt;

    auto curseforge = text::parse_url(build::curseforge_api_base());
    if (!curseforge) co_return Error::msg("Failed to parse CURSEFORGE_API_BASE environment variable");
    if (host == curseforge->host) {
        std::string key = build::curseforge_api_key();
        if (!key_is_header_safe(key)) co_return Error::msg("Failed to parse CURSEFORGE_API_KEY as header value");
        req.header("x-api-key", std::move(key));
        req.header("Content-Type", "application/json");
        req.header("Accept", "application/json");
    }
    auto modrinth = text::parse_url(build::modrinth_api_base());
    if (!modrinth) co_return Error::msg("Failed to parse MODRINTH_API_BASE URL");
    if (host == modrinth->host) {
        req.header("Content-Type", "application/json");
        req.header("Accept", "application/json");
    }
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

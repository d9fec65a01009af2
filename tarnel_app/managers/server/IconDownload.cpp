#include "tarnel_app/managers/server/IconDownload.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::server {

bool is_png(std::string_view bytes) {
    static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
    return bytes.starts_with(kSignature);
}

rt::Task<Result<std::string>> fetch_server_icon(AppHandle app, std::string url) {
    auto request = net::HttpRequest::get(std::move(url));
    // One byte past the bound tells a body at the bound from a larger one.
    request.max_body_size = kMaxIconBytes + 1;
    auto sending = app->web_client().send(std::move(request));
    auto response = co_await std::move(sending);
    if (!response.ok()) co_return std::move(response).error().context("Failed to download server icon");
    if (!response->is_success())
        co_return Error::msg("Server icon request answered with status " + std::to_string(response->status));
    if (response->body.size() > kMaxIconBytes)
        co_return Error::msg("Icon is too large (max " + std::to_string(kMaxIconBytes / (1024 * 1024)) + " MB)");
    if (!is_png(response->body)) co_return Error::msg("Icon must be a valid PNG image");
    co_return std::move(response->body);
}

}  // namespace tarnel::server

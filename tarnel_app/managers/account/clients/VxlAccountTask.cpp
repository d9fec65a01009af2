/*
 * Trades an id token for the account service's own token and sorts each outcome into a
 * TokenExchangeError kind. The token is checked as a header value first, then one POST is sent and
 * its status picks the result. Where a lower error exists, it is wrapped beneath the classified
 * one.
 */
#include "tarnel_app/managers/account/clients/VxlAccountTask.hpp"

#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::account::clients {

std::string TokenExchangeError::display() const {
    switch (kind_) {
        case Kind::InvalidToken: return "Invalid or expired Microsoft token";
        case Kind::ServiceUnavailable:
            return "Token exchange service unavailable (HTTP " + std::to_string(status_) + ")";
        case Kind::Network: return "Network error: " + text_;
        case Kind::RequestFailed: return "Request failed (HTTP " + std::to_string(status_) + "): " + text_;
    }
    return {};
}

VXLAccountTask::VXLAccountTask(const app::WebClients& web, net::HttpClient client, std::string base_url)
    : client_(std::move(client)),
      own_client_(web.own().build()),
      transfer_client_(web.transfer().build()),
      base_url_(std::move(base_url)) {}

std::string VXLAccountTask::url(std::string_view path) const {
    return text::without_trailing_slashes(base_url_) + std::string(path);
}

rt::Task<Result<VxlTokenAnswer>> VXLAccountTask::exchange_token(Token id_token) const {
    const std::string address = url("/v1/auth/token");
    // A token that cannot form a header ends here as a Network error, built in the shape of a
    // transport failure so callers handle both alike.
    auto bearer = bearer_value(id_token.expose());
    if (!bearer.ok()) {
        auto cause = net::HttpError(net::HttpErrorKind::Other, address, "invalid Authorization header value");
        co_return Error::wrap(TokenExchangeError::network(cause.display()), Error(cause));
    }
    auto request = net::HttpRequest::post(address, "").header("Authorization", std::move(bearer).value());
    auto sent = co_await client_.send(std::move(request));
    if (!sent.ok()) {
        auto cause = std::move(sent).error();
        co_return Error::wrap(TokenExchangeError::network(cause.display()), cause);
    }
    switch (sent->status) {
        case 200: {
            auto answer = serde::from_str<VxlTokenAnswer>(sent->body);
            // A 200 with an unreadable body is still RequestFailed, carrying status 200 and the
            // reader's message in place of the body.
            if (!answer.ok())
                co_return Error::wrap(TokenExchangeError::request_failed(200, answer.error().display()), answer.error());
            co_return std::move(answer).value();
        }
        case 401: co_return TokenExchangeError::invalid_token();
        case 500:
        // Just these two count as unavailable; a 502, for example, falls to the default and keeps
        // its body as the text.
        case 503: co_return TokenExchangeError::service_unavailable(sent->status);
        default: co_return TokenExchangeError::request_failed(sent->status, sent->body);
    }
}

}  // namespace tarnel::account::clients

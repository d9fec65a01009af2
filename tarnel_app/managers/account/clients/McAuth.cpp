#include "tarnel_app/managers/account/clients/McAuth.hpp"

#include "tarnel_app/managers/account/clients/RequestError.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::account::clients {
namespace {

constexpr std::string_view kMcAuthLog = "tarnel_app::managers::account::clients";

net::HttpRequest& bearer(net::HttpRequest& request, const Token& token) {
    return request.header("Authorization", "Bearer " + token.expose());
}

}  // namespace

rt::Task<Result<McAuth>> McAuth::auth_ms(XboxAuth xbox, const net::HttpClient& client,
                                         const SignInEndpoints& endpoints) {
    const auto span = log::Span(kMcAuthLog, "auth_ms");
    Json body = Json::object();
    body["identityToken"] = "XBL3.0 x=" + xbox.user_hash + ";" + xbox.xsts_token.expose();
    {
        auto g = span.enter();
        TLOG_TRACE(kMcAuthLog, "Authenticating Minecraft account");
    }
    auto request = net::HttpRequest::post(endpoints.mc_login_url(), serde::dump(body))
                       .header("Accept", "application/json")
                       .header("Content-Type", "application/json");
    auto sent = co_await client.send(std::move(request));
    if (!sent.ok()) co_return std::move(sent).error().context("Failed to authenticate Minecraft account");
    if (!sent->is_success()) {
        if (auto status = sent->error_for_status(); !status.ok()) co_return std::move(status).error();
        co_return RequestError::from_status(sent->status, sent->url);
    }
    auto answer = serde::from_str<McAuthResponse>(sent->body);
    if (!answer.ok()) co_return std::move(answer).error().context("Failed to parse Minecraft auth response");
    {
        auto g = span.enter();
        TLOG_TRACE(kMcAuthLog, "Got Minecraft auth token");
    }
    CO_TRY(auto expires_at, token_expiry(answer->expires_in));
    co_return McAuth{std::move(answer->access_token), expires_at};
}

McProfile McProfile::from_response(McProfileResponse r) {
    McProfile p{std::move(r.id), std::move(r.name), std::nullopt};
    for (auto& s : r.skins) {
        if (s.state == "ACTIVE") {
            p.skin = SkinRef{std::move(s.id), std::move(s.url)};
            break;
        }
    }
    return p;
}

rt::Task<Result<ProfileOutcome>> get_profile(const net::HttpClient& client, const SignInEndpoints& endpoints,
                                             const Token& access_token) {
    const std::string url = endpoints.mc_profile_url();
    auto request = net::HttpRequest::get(url);
    bearer(request, access_token);
    auto sent = co_await client.send(std::move(request));
    if (!sent.ok()) co_return std::move(sent).error().context("Failed to get game profile");
    switch (sent->status) {
        case 200: {
            auto answer = serde::from_str<McProfileResponse>(sent->body);
            if (!answer.ok()) co_return RequestError::from_error(std::move(answer).error());
            co_return ProfileOutcome(McProfile::from_response(std::move(answer).value()));
        }
        case 401: co_return ProfileOutcome(GetProfileError(GetProfileError::Kind::AuthTokenInvalid));
        case 404: co_return ProfileOutcome(GetProfileError(GetProfileError::Kind::GameProfileMissing));
        default: co_return RequestError::from_status(sent->status, url);
    }
}

rt::Task<Result<UsernameAvailability>> check_username_available(const net::HttpClient& client,
                                                                const SignInEndpoints& endpoints,
                                                                const Token& access_token,
                                                                std::string_view username) {
    // The name is one path segment: encoded so it cannot change the path.
    const std::string url = endpoints.mc_profile_url() + "/name/" + text::percent_encode(username) + "/available";
    auto request = net::HttpRequest::get(url);
    bearer(request, access_token);
    auto sent = co_await client.send(std::move(request));
    if (!sent.ok()) co_return std::move(sent).error().context("Failed to check username availability");
    // Only the body counts, whatever the status.
    auto answer = serde::from_str<AvailabilityResponse>(sent->body);
    if (!answer.ok()) co_return RequestError::from_error(std::move(answer).error());
    co_return availability_from_status(answer->status);
}

rt::Task<Result<McProfile>> create_profile(const net::HttpClient& client, const SignInEndpoints& endpoints,
                                           const Token& access_token, std::string username) {
    const std::string url = endpoints.mc_profile_url();
    auto request = net::HttpRequest::post(url, serde::to_string(CreateProfileRequest{std::move(username)}))
                       .header("Content-Type", "application/json");
    bearer(request, access_token);
    auto sent = co_await client.send(std::move(request));
    if (!sent.ok()) co_return std::move(sent).error().context("Failed to create profile");
    switch (sent->status) {
        case 200: break;
        case 400: co_return Error::msg("InvalidUsername");
        case 403: co_return Error::msg("NameNotAvailable");
        default: co_return RequestError::from_status(sent->status, url);
    }
    auto answer = serde::from_str<McProfileResponse>(sent->body);
    if (!answer.ok()) co_return RequestError::from_error(std::move(answer).error());
    co_return McProfile::from_response(std::move(answer).value());
}

}  // namespace tarnel::account::clients

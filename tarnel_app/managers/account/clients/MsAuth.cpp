#include "tarnel_app/managers/account/clients/MsAuth.hpp"

#include "tarnel_app/managers/account/clients/RequestError.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::account::clients {
namespace {

constexpr std::string_view kMsAuthLog = "tarnel_app::managers::account::clients";
constexpr std::int64_t kMaxLifetime = 100LL * 365 * 24 * 3600;  // far beyond any real token

std::string now_text() { return serde::format_time(std::chrono::system_clock::now()); }

}  // namespace

Result<TimePoint> token_expiry(std::int64_t seconds) {
    if (seconds > kMaxLifetime || seconds < -kMaxLifetime)
        return Error::msg("token lifetime out of range: " + std::to_string(seconds) + " seconds");
    return std::chrono::system_clock::now() + std::chrono::seconds(seconds);
}

Result<MsAuth> MsAuth::from_response(MsAuthResponse r) {
    auto expires_at = TRY(token_expiry(r.expires_in));
    return MsAuth{std::move(r.access_token), std::move(r.id_token), std::move(r.refresh_token), expires_at};
}

rt::Task<Result<DeviceCode>> DeviceCode::request_code(const net::HttpClient& client,
                                                      const SignInEndpoints& endpoints) {
    const std::string url = endpoints.device_code_url() + "?" +
                            text::form_encode({{"client_id", endpoints.client_id}, {"scope", kSignInScope}});
    auto request = net::HttpRequest::get(url).header("content-length", "0");
    CO_TRY(auto response, co_await client.send(std::move(request)));
    CO_TRY_VOID(response.error_for_status());
    CO_TRY(auto answer, serde::from_str<DeviceCodeResponse>(response.body));
    CO_TRY(auto expires_at, token_expiry(answer.expires_in));
    co_return DeviceCode{std::move(answer.user_code), std::move(answer.device_code),
                         std::move(answer.verification_uri), std::chrono::milliseconds(1000), expires_at};
}

rt::Task<Result<std::optional<MsAuth>>> DeviceCode::poll_ms_auth(net::HttpClient client,
                                                                 const SignInEndpoints& endpoints) const {
    const auto span = log::Span(kMsAuthLog, "poll_ms_auth");
    const std::string body = text::form_encode({{"client_id", endpoints.client_id},
                                          {"scope", kSignInScope},
                                          {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                          {"device_code", device_code.expose()}});
    for (;;) {
        co_await rt::sleep(interval);
        // The code is useless past its expiry: stop instead of polling forever.
        if (std::chrono::system_clock::now() >= expires_at) co_return std::optional<MsAuth>{};
        {
            auto g = span.enter();
            TLOG_TRACE(kMsAuthLog, "Polling for auth token at {}", now_text());
        }
        auto request = net::HttpRequest::post(endpoints.token_url(), body)
                           .header("Content-Type", "application/x-www-form-urlencoded");
        CO_TRY(auto response, co_await client.send(std::move(request)));
        const std::string answered_at = now_text();
        auto g = span.enter();
        if (response.status == 400) {
            TLOG_TRACE(kMsAuthLog, "Device code request returned 400 at {}", answered_at);
            auto bad = serde::from_str<BadRequestError>(response.body);
            if (!bad.ok()) co_return RequestError::from_error(std::move(bad).error());
            TLOG_ERROR(kMsAuthLog, "Bad request error: {}", bad->error);
            if (bad->error == "authorization_pending") continue;
            if (bad->error == "expired_token") co_return std::optional<MsAuth>{};
            co_return RequestError::from_status(400, std::nullopt, bad->error);
        }
        if (response.status == 200) {
            TLOG_TRACE(kMsAuthLog, "Device code request returned 200 at {}", answered_at);
            auto answer = serde::from_str<MsAuthResponse>(response.body);
            if (!answer.ok()) co_return RequestError::from_error(std::move(answer).error());
            CO_TRY(auto auth, MsAuth::from_response(std::move(answer).value()));
            co_return std::optional<MsAuth>(std::move(auth));
        }
        TLOG_TRACE(kMsAuthLog, "Device code request returned unexpected Response {{ url: \"{}\", status: {} }} status at {}",
                   response.url, response.status, answered_at);
        co_return RequestError::from_status(response.status, response.url);
    }
}

rt::Task<Result<MsAuth>> MsAuth::refresh(const net::HttpClient& client, const SignInEndpoints& endpoints,
                                         Token refresh_token) {
    const auto span = log::Span(kMsAuthLog, "refresh");
    {
        auto g = span.enter();
        TLOG_TRACE(kMsAuthLog, "Refreshing auth token");
    }
    const std::string body = text::form_encode({{"client_id", endpoints.client_id},
                                          {"refresh_token", refresh_token.expose()},
                                          {"grant_type", "refresh_token"},
                                          {"redirect_uri", endpoints.native_client_redirect()}});
    auto request = net::HttpRequest::post(endpoints.token_url(), body)
                       .header("Content-Type", "application/x-www-form-urlencoded");
    auto sent = co_await client.send(std::move(request));
    if (!sent.ok()) co_return std::move(sent).error().context("Failed to refresh auth token with refresh token");
    CO_TRY_VOID(sent->error_for_status());
    auto answer = serde::from_str<RefreshResponse>(sent->body);
    if (!answer.ok()) co_return std::move(answer).error().context("Failed to parse refresh response");
    {
        auto g = span.enter();
        TLOG_TRACE(kMsAuthLog, "Refreshed auth token");
    }
    co_return MsAuth::from_response(std::move(answer).value());
}

}  // namespace tarnel::account::clients

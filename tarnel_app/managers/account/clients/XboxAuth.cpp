/*
 * Trades a Microsoft access token for an XSTS token in two dependent POSTs: the first yields an
 * Xbox Live user token, which the second request carries. The final status decides the outcome:
 * 200 gives the token and user hash, 401 gives a refusal as a normal value, and other statuses
 * become a RequestError.
 */
#include "tarnel_app/managers/account/clients/XboxAuth.hpp"

#include "tarnel_app/managers/account/clients/RequestError.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::account::clients {
namespace {

constexpr std::string_view kXboxAuthLog = "tarnel_app::managers::account::clients";
constexpr const char* kXboxRelyingParty = "http://auth.xboxlive.com";

net::HttpRequest json_post(std::string url, std::string body) {
    return net::HttpRequest::post(std::move(url), std::move(body))
        .header("Accept", "application/json")
        .header("Content-Type", "application/json");
}

}  // namespace

std::string user_authenticate_body(const SignInEndpoints& endpoints, const Token& ms_access_token) {
    Json properties = Json::object();
    properties["AuthMethod"] = "RPS";
    properties["SiteName"] = endpoints.xbox_site_name();
    properties["RpsTicket"] = "d=" + ms_access_token.expose();
    Json body = Json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = kXboxRelyingParty;
    body["TokenType"] = "JWT";
    return serde::dump(body);
}

// The relying party comes from the Minecraft services host, so a changed base address also changes
// whom the token is requested for. The user token goes in an array even though there is just one.
std::string xsts_authorize_body(const SignInEndpoints& endpoints, const Token& user_token) {
    Json properties = Json::object();
    properties["SandboxId"] = "RETAIL";
    properties["UserTokens"] = Json::array({user_token.expose()});
    Json body = Json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = endpoints.mc_relying_party();
    body["TokenType"] = "JWT";
    return serde::dump(body);
}

// The parameters are references read after suspension points, so the caller must keep the token,
// client and endpoints alive until the task finishes.
rt::Task<Result<std::variant<XboxAuth, XboxError>>> XboxAuth::from_ms(const Token& ms_access_token,
                                                                      const net::HttpClient& client,
                                                                      const SignInEndpoints& endpoints) {
    using Out = std::variant<XboxAuth, XboxError>;
    const auto span = log::Span(kXboxAuthLog, "from_ms");
    {
        // The inner block drops the guard before the co_await below, so the span is not left
        // entered while the task is suspended.
        auto g = span.enter();
        TLOG_TRACE(kXboxAuthLog, "Authenticating Xbox account");
    }
    auto sent = co_await client.send(
        json_post(endpoints.user_authenticate_url(), user_authenticate_body(endpoints, ms_access_token)));
    if (!sent.ok()) co_return std::move(sent).error().context("Failed to authenticate Xbox account");
    // Error statuses stop here, before the body is read as a token; unlike the second request, a
    // 401 gets no special reading.
    CO_TRY_VOID(sent->error_for_status());
    auto xbl = serde::from_str<XblToken>(sent->body);
    if (!xbl.ok()) co_return std::move(xbl).error().context("Failed to parse Xbox auth response");
    {
        auto g = span.enter();
        TLOG_TRACE(kXboxAuthLog, "Got XBL token");
        TLOG_TRACE(kXboxAuthLog, "Getting XSTS token");
    }
    const std::string xsts_url = endpoints.xsts_authorize_url();
    auto xsts = co_await client.send(json_post(xsts_url, xsts_authorize_body(endpoints, xbl->token)));
    if (!xsts.ok()) co_return std::move(xsts).error().context("Failed to get XSTS token");
    // No co_await follows, so this guard can stay until the end.
    auto g = span.enter();
    // A 401 body names the reason in its xerr code, which is mapped to an XboxError. If that body
    // does not parse, the result is a failure, not a refusal.
    if (xsts->status == 401) {
        TLOG_TRACE(kXboxAuthLog, "XSTS token request returned 401");
        auto refusal = serde::from_str<XstsError>(xsts->body);
        if (!refusal.ok()) co_return std::move(refusal).error().context("Failed to parse XSTS error response");
        co_return Out(XboxError::from_xerr(refusal->xerr));
    }
    if (xsts->status == 200) {
        TLOG_TRACE(kXboxAuthLog, "Got XSTS token");
        auto token = serde::from_str<XstsToken>(xsts->body);
        if (!token.ok()) co_return std::move(token).error().context("Failed to parse XSTS token response");
        // The user hash is taken from the first xui entry, and front() on an empty list is
        // undefined, so an empty list is reported as malformed.
        if (token->display_claims.xui.empty()) co_return RequestError::malformed();
        co_return Out(XboxAuth{std::move(token->token), std::move(token->display_claims.xui.front().uhs)});
    }
    TLOG_TRACE(kXboxAuthLog, "XSTS token request returned unexpected status {}", xsts->status);
    co_return RequestError::from_status(xsts->status, xsts_url);
}

}  // namespace tarnel::account::clients

// The browser sign-in body: loopback callback server, authorize URL with PKCE,
// code exchange, then the common steps.

#include "platform/Browser.hpp"
#include "tarnel_app/managers/account/enroll/EnrollmentTask.hpp"
#include "tarnel_app/managers/account/enroll/OAuthServer.hpp"
#include "tarnel_app/managers/account/enroll/Pkce.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kBrowserSignInLog = "tarnel_app::managers::account::enroll";

}  // namespace

namespace detail {

// The arguments are taken by value so they live in the coroutine frame across the waits. A failed
// step returns its error at once and common_steps is not reached; failing to open the browser is
// the exception.
rt::Task<BodyResult> browser_body(SignInContext sign_in, Publisher pub, bool open_browser) {
    const auto pkce = make_pkce();
    // The server starts before the URL is built because the redirect address comes from it, and it
    // must be listening before the user can be sent back. It gets the same state value that the
    // URL carries.
    CO_TRY(auto server, OAuthCallbackServer::start(pkce.state, sign_in.callback_ports));
    const std::string redirect_uri = server.redirect_uri();
    const std::string auth_url =
        sign_in.endpoints.authorize_url() + "?" +
        text::form_encode({{"client_id", sign_in.endpoints.client_id},
                          {"response_type", "code"},
                          {"redirect_uri", redirect_uri},
                          {"scope", clients::kSignInScope},
                          {"response_mode", "query"},
                          {"prompt", "select_account"},
                          {"state", pkce.state},
                          {"code_challenge", pkce.challenge},
                          {"code_challenge_method", "S256"}});
    TLOG_INFO(kBrowserSignInLog, "Starting OAuth flow against Microsoft on callback port {}", server.port());
    TLOG_INFO(kBrowserSignInLog, "Waiting for OAuth callback on port {}", server.port());
    {
        // Published before the browser opens, so the address is already available if opening
        // fails. The 300 seconds are just the expiry shown in the status; the wait below takes its
        // limit from browser_wait_limit.
        EnrollmentStatus next = status::WaitingForBrowser{auth_url, redirect_uri,
                                                   std::chrono::system_clock::now() + std::chrono::seconds(300)};
        co_await pub.publish(std::move(next));
    }
    if (open_browser) {
        // A failure is logged and the wait goes on, since the user can still open the published
        // address by hand.
        if (auto opened = platform::open_in_browser(rt::executor(), auth_url); !opened.ok())
            TLOG_ERROR(kBrowserSignInLog, "Failed to open browser: {}", opened.error().display());
    }

    CO_TRY(auto code, co_await server.wait_for_code(sign_in.browser_wait_limit));
    TLOG_INFO(kBrowserSignInLog, "Exchanging authorization code for access token");
    // OAuth requires redirect_uri to match the one in the authorize request, hence the shared
    // variable. The verifier is sent only now: its S256 hash went out earlier as the challenge,
    // which ties this exchange to the client that began the sign-in.
    const std::string body = text::form_encode({{"client_id", sign_in.endpoints.client_id},
                                               {"scope", clients::kSignInScope},
                                               {"code", code},
                                               {"redirect_uri", redirect_uri},
                                               {"grant_type", "authorization_code"},
                                               {"code_verifier", pkce.verifier}});
    auto request = net::HttpRequest::post(sign_in.endpoints.token_url(), body)
                       .header("Content-Type", "application/x-www-form-urlencoded");
    auto sent = co_await sign_in.client.send(std::move(request));
    if (!sent.ok())
        co_return sent.error().context("Failed to send token exchange request: " + sent.error().display());
    // A completed send can still carry an error status, so this is checked before the body is
    // parsed as a token.
    if (auto status = sent->error_for_status(); !status.ok())
        co_return status.error().context("Token exchange failed: " + status.error().display());
    auto answer = serde::from_str<clients::TokenResponse>(sent->body);
    if (!answer.ok()) co_return answer.error().context("Failed to parse token response: " + answer.error().display());
    CO_TRY(auto ms, clients::MsAuth::from_response(std::move(answer).value()));
    // The callback server has done its work once the tokens are in hand, so it is shut down before
    // the remaining account steps run.
    co_await server.shutdown();
    TLOG_INFO(kBrowserSignInLog, "Successfully obtained Microsoft access token via browser flow");
    co_return co_await common_steps(sign_in, pub, std::move(ms));
}

}  // namespace detail
}  // namespace tarnel::account

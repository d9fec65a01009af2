#include "tarnel_app/managers/account/enroll/OAuthServer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "tarnel_app/managers/account/enroll/Pkce.hpp"
#include "tarnel_app/managers/account/tests/AccountHarness.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::account {
namespace {

using namespace std::chrono_literals;
using testing::AccountHarness;
namespace asio = boost::asio;

std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

std::string query_value(const std::string& url, const std::string& key) {
    for (auto& [k, v] : text::parse_form(url.substr(url.find('?') + 1)))
        if (k == key) return v;
    return {};
}

TEST(Pkce, ValuesHaveTheirForms) {
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auto v = make_pkce();
    for (const auto& text : {v.state, v.verifier}) {
        ASSERT_EQ(text.size(), 64u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
        for (std::size_t half : {0u, 32u}) {
            EXPECT_EQ(text[half + 12], '4');
            EXPECT_NE(std::string("89ab").find(text[half + 16]), std::string::npos);
        }
    }
    EXPECT_EQ(v.challenge.size(), 43u);
    EXPECT_EQ(v.challenge, code_challenge(v.verifier));
    EXPECT_NE(v.state, v.verifier);
}

TEST(OAuthPages, FailurePageEscapesAndSubstitutesOnce) {
    auto page = failure_page("{ERROR_DESCRIPTION}", "<script>alert('x')</script>");
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("{ERROR_DESCRIPTION}"), std::string::npos);  // the type is shown as given
    EXPECT_NE(success_page().find("Authentication Successful!"), std::string::npos);
    EXPECT_TRUE(state_matches("abc", "abc"));
    EXPECT_FALSE(state_matches("abd", "abc"));
    EXPECT_FALSE(state_matches("", "abc"));
}

TEST(BrowserSignInFlow, TheBrowserCompletesTheSignIn) {
    AccountHarness h;
    auto m = h.manager();
    const auto taken = free_port(), second = free_port();
    // Another program holds the first port.
    asio::io_context io;
    asio::ip::tcp::acceptor blocker(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), taken));
    m->callback_ports = {taken, second};
    h.run(begin_enrollment_browser(m, false));

    auto status = h.wait_for_status("waitingForBrowser");
    ASSERT_EQ(status_name(*status), "waitingForBrowser");
    const auto& waiting = std::get<status::WaitingForBrowser>(*status);
    const std::string redirect = "http://127.0.0.1:" + std::to_string(second) + "/auth";
    EXPECT_EQ(waiting.redirect_uri, redirect);
    EXPECT_EQ(query_value(waiting.auth_url, "redirect_uri"), redirect);
    EXPECT_NE(waiting.auth_url.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(second) + "%2Fauth"),
              std::string::npos);
    EXPECT_EQ(query_value(waiting.auth_url, "code_challenge_method"), "S256");
    const std::string state = query_value(waiting.auth_url, "state");
    const std::string challenge = query_value(waiting.auth_url, "code_challenge");

    // The test acts as the browser.
    net::HttpClient browser;
    auto callback = [&](const std::string& query) {
        return h.run(browser.send(net::HttpRequest::get(redirect + (query.empty() ? "" : "?" + query))));
    };
    auto no_params = callback("");
    ASSERT_TRUE(no_params.ok());
    EXPECT_EQ(no_params->status, 200);
    EXPECT_EQ(no_params->headers.get("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(no_params->body.find("Invalid state"), std::string::npos);
    auto wrong = state;
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    EXPECT_NE(callback("state=" + wrong + "&code=c")->body.find("Invalid state"), std::string::npos);
    auto denied = callback("state=" + state + "&error=access_denied&code=c");
    EXPECT_NE(denied->body.find("access_denied"), std::string::npos);
    EXPECT_NE(denied->body.find("Unknown error"), std::string::npos);
    EXPECT_EQ(callback("state=" + state + "&code=a&code=b")->status, 400);
    EXPECT_EQ(status_name(*h.run(get_enrollment_status(m))), "waitingForBrowser");

    EXPECT_NE(callback("state=" + state + "&code=the-code")->body.find("Authentication Successful!"), std::string::npos);
    status = h.wait_for_status("complete");
    ASSERT_EQ(status_name(*status), "complete") << status_debug(*status);
    auto token = h.fakes.ms.requests_to("/consumers/oauth2/v2.0/token").at(0);
    auto fields = text::parse_form(token.body);
    ASSERT_EQ(fields.size(), 6u);
    const char* names[] = {"client_id", "scope", "code", "redirect_uri", "grant_type", "code_verifier"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(fields[i].first, names[i]);
    EXPECT_EQ(fields[2].second, "the-code");
    EXPECT_EQ(fields[3].second, redirect);
    EXPECT_EQ(fields[4].second, "authorization_code");
    EXPECT_EQ(code_challenge(fields[5].second), challenge);
    // The callback server stopped before the Xbox step.
    EXPECT_FALSE(callback("state=" + state + "&code=x").ok());
}

TEST(BrowserSignInFlow, GivesUpWhenNobodyCallsBack) {
    AccountHarness h;
    auto m = h.manager();
    const auto port = free_port();
    m->callback_ports = {port};
    m->browser_wait_limit = 300ms;
    h.run(begin_enrollment_browser(m, false));
    auto status = h.wait_for_status("failed");
    ASSERT_EQ(status_name(*status), "failed");
    EXPECT_EQ(std::get<Error>(std::get<status::Failed>(*status).error).display(), "Timeout waiting for OAuth callback");
    // The port is free again (the server closes it as the flow ends, which may
    // come a moment after the status).
    asio::io_context io;
    boost::system::error_code ec;
    testkit::eventually(
        [&] {
            asio::ip::tcp::acceptor again(io);
            again.open(asio::ip::tcp::v4(), ec);
            again.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
            again.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
            return !ec;
        },
        10s, 20ms);
    EXPECT_FALSE(ec) << ec.message();
}

TEST(BrowserSignInFlow, FailsWhenEveryPortIsTaken) {
    AccountHarness h;
    auto m = h.manager();
    asio::io_context io;
    const auto port = free_port();
    asio::ip::tcp::acceptor blocker(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    m->callback_ports = {port};
    h.run(begin_enrollment_browser(m, false));
    auto status = h.wait_for_status("failed");
    ASSERT_EQ(status_name(*status), "failed");
    EXPECT_TRUE(std::get<Error>(std::get<status::Failed>(*status).error)
                    .display()
                    .starts_with("Failed to bind OAuth server to any preferred port. Last error: "));
}

}  // namespace
}  // namespace tarnel::account

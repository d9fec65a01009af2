#include "tarnel_app/managers/account/enroll/OAuthServer.hpp"

#include <boost/asio/ip/address.hpp>

#include "tarnel_app/http/Router.hpp"
#include "tarnel_app/http/Server.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kOAuthServerLog = "tarnel_app::managers::account::oauth_server";
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

http::Response html(std::string body) {
    http::Response r;
    r.status = 200;
    r.set("Content-Type", "text/html; charset=utf-8");
    r.body = std::move(body);
    return r;
}

struct CallbackQuery {
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
    std::optional<std::string> state;
};

// Fails with the name of a field given twice.
Result<CallbackQuery> decode_query(const std::optional<std::string>& query) {
    CallbackQuery q;
    for (auto& [key, value] : text::parse_form(query.value_or(""))) {
        std::optional<std::string>* field = key == "code"                ? &q.code
                                            : key == "error"             ? &q.error
                                            : key == "error_description" ? &q.error_description
                                            : key == "state"             ? &q.state
                                                                         : nullptr;
        if (!field) continue;
        if (*field) return Error::msg("Failed to deserialize query string: duplicate field `" + key + "`");
        *field = std::move(value);
    }
    return q;
}

rt::Task<http::Reply> handle_callback(const CallbackState& state, http::Request& req) {
    auto decoded = decode_query(req.query);
    if (!decoded.ok()) {
        auto r = http::Response::text(400, decoded.error().display());
        r.set("Content-Type", "text/plain; charset=utf-8");
        co_return r;
    }
    auto q = std::move(decoded).value();
    TLOG_DEBUG(kOAuthServerLog, "OAuth callback received: code_present={}, state_present={}, error={}", q.code.has_value(),
               q.state.has_value(), text::debug_quote_opt(q.error));
    if (!state_matches(q.state.value_or(""), state.expected_state)) {
        TLOG_WARN(kOAuthServerLog, "OAuth callback rejected: state parameter mismatch (CSRF guard)");
        co_return html(failure_page("Invalid state", "OAuth callback state did not match the expected value."));
    }
    if (q.error) {
        const std::string description = q.error_description.value_or("Unknown error");
        TLOG_ERROR(kOAuthServerLog, "OAuth callback error: {} - {}", *q.error, description);
        co_return html(failure_page(*q.error, description));
    }
    if (q.code) {
        {
            auto code = co_await state.slot->write();
            *code = std::move(q.code);
        }
        TLOG_INFO(kOAuthServerLog, "OAuth authorization code received successfully");
        co_return html(success_page());
    }
    TLOG_WARN(kOAuthServerLog, "OAuth callback received without code or error");
    co_return html(failure_page("invalid_request", "No authorization code received"));
}

rt::Task<void> serve_until_stopped(tcp::acceptor acceptor, http::Handler app, rt::Oneshot<bool>::Receiver stop,
                                   rt::Oneshot<bool>::Sender ended) {
    auto serving = http::serve(std::move(acceptor), std::move(app));
    auto stopping = stop.recv();
    auto outcome = co_await rt::race(std::move(serving), std::move(stopping));
    if (outcome.index() == 0) {
        auto& served = std::get<0>(outcome);
        if (!served.ok()) TLOG_ERROR(kOAuthServerLog, "OAuth callback server error: {}", served.error().display());
    } else {
        TLOG_DEBUG(kOAuthServerLog, "OAuth callback server shutting down");
    }
    (void)ended.send(true);
}

}  // namespace

bool state_matches(std::string_view received, std::string_view expected) {
    if (received.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < received.size(); ++i)
        diff |= static_cast<unsigned char>(received[i]) ^ static_cast<unsigned char>(expected[i]);
    return diff == 0;
}

http::Handler oauth_callback(CallbackState state) {
    auto shared = std::make_shared<const CallbackState>(std::move(state));
    return [shared](http::Request& req) -> rt::Task<http::Reply> { return handle_callback(*shared, req); };
}

Result<OAuthCallbackHandle> OAuthCallbackServer::start(std::string expected_state,
                                                       const std::vector<std::uint16_t>& ports) {
    auto ex = rt::executor();
    std::optional<tcp::acceptor> bound;
    std::string last_error = "no port to try";
    for (auto port : ports) {
        boost::system::error_code ec;
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
        auto acceptor = http::open_listener(ex, endpoint, ec);
        if (ec) {
            TLOG_WARN(kOAuthServerLog, "Failed to bind to port {}: {}", port, ec.message());
            last_error = "Os { code: " + std::to_string(ec.value()) + ", message: \"" + ec.message() + "\" }";
            continue;
        }
        bound.emplace(std::move(acceptor));
        break;
    }
    if (!bound) return Error::msg("Failed to bind OAuth server to any preferred port. Last error: " + last_error);
    boost::system::error_code ec;
    const auto local = bound->local_endpoint(ec);
    if (ec) return Error::msg(ec.message());
    TLOG_INFO(kOAuthServerLog, "OAuth callback server listening on 127.0.0.1:{}", local.port());

    auto slot = std::make_shared<CodeSlot>();
    http::Router router;
    router.get("/auth", oauth_callback(CallbackState{std::move(expected_state), slot}));
    auto [stop_tx, stop_rx] = rt::Oneshot<bool>::channel();
    auto [ended_tx, ended_rx] = rt::Oneshot<bool>::channel();
    rt::spawn(ex, serve_until_stopped(std::move(*bound), router.into_handler(), std::move(stop_rx), std::move(ended_tx)),
              "oauth_callback_server");
    return OAuthCallbackHandle(std::move(stop_tx), local.port(), std::move(slot), std::move(ended_rx));
}

rt::Task<Result<std::string>> OAuthCallbackHandle::wait_for_code(std::chrono::steady_clock::duration limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            auto slot = co_await slot_->read();
            if (*slot) {
                std::string code = **slot;
                TLOG_INFO(kOAuthServerLog, "Received OAuth authorization code");
                co_return code;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        co_await rt::sleep(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(500), deadline - now));
    }
    TLOG_WARN(kOAuthServerLog, "OAuth callback timeout - no code received");
    co_return Error::msg("Timeout waiting for OAuth callback");
}

rt::Task<void> OAuthCallbackHandle::shutdown() {
    if (stop_) {
        (void)stop_->send(true);
        stop_.reset();
    }
    if (ended_) {
        (void)co_await ended_->recv();
        ended_.reset();
    }
    TLOG_DEBUG(kOAuthServerLog, "OAuth callback server stopped");
}

}  // namespace tarnel::account

#pragma once
// The short-lived loopback server of a browser sign-in: GET "/auth" receives the
// authorization code after checking the OAuth state.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::account {

// The ports tried, in order, on 127.0.0.1 only.
inline const std::vector<std::uint16_t> kCallbackPorts = {52847, 53829, 54911, 51743, 50127};

// The only hand-over between the route and the waiting sign-in.
using CodeSlot = rt::RwLocked<std::optional<std::string>>;

struct CallbackState {
    std::string expected_state;
    std::shared_ptr<CodeSlot> slot;
};

// Equal length and every byte compared, without an early exit.
bool state_matches(std::string_view received, std::string_view expected);

// The two answer pages; the failure page's texts are HTML-escaped.
std::string success_page();
std::string failure_page(std::string_view error_type, std::string_view description);

// The route handler of GET "/auth".
http::Handler oauth_callback(CallbackState state);

class OAuthCallbackHandle {
public:
    OAuthCallbackHandle(OAuthCallbackHandle&&) noexcept = default;
    OAuthCallbackHandle& operator=(OAuthCallbackHandle&&) noexcept = default;

    std::uint16_t port() const { return port_; }
    std::string redirect_uri() const { return "http://127.0.0.1:" + std::to_string(port_) + "/auth"; }

    // The code, polled every 500 ms; fails with "Timeout waiting for OAuth callback".
    rt::Task<Result<std::string>> wait_for_code(std::chrono::steady_clock::duration limit) const;
    // Stops the server and waits for its task to end.
    rt::Task<void> shutdown();

private:
    friend class OAuthCallbackServer;
    OAuthCallbackHandle(rt::Oneshot<bool>::Sender stop, std::uint16_t port, std::shared_ptr<CodeSlot> slot,
                        rt::Oneshot<bool>::Receiver ended)
        : stop_(std::make_unique<rt::Oneshot<bool>::Sender>(std::move(stop))),
          port_(port),
          slot_(std::move(slot)),
          ended_(std::make_unique<rt::Oneshot<bool>::Receiver>(std::move(ended))) {}

    std::unique_ptr<rt::Oneshot<bool>::Sender> stop_;  // dropping it stops the server
    std::uint16_t port_;
    std::shared_ptr<CodeSlot> slot_;
    std::unique_ptr<rt::Oneshot<bool>::Receiver> ended_;
};

class OAuthCallbackServer {
public:
    // Binds the first free port of `ports` and starts serving.
    static Result<OAuthCallbackHandle> start(std::string expected_state,
                                             const std::vector<std::uint16_t>& ports = kCallbackPorts);
};

}  // namespace tarnel::account

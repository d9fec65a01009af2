#pragma once
// Microsoft identity exchanges: the device-code request and poll, and the
// refresh-token grant. Tokens stay Secret; no log line carries one.

#include <chrono>
#include <optional>

#include "tarnel_app/managers/account/clients/Records.hpp"
#include "tarnel_app/managers/account/clients/SignInEndpoints.hpp"
#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::account::clients {

using TimePoint = std::chrono::system_clock::time_point;

// Now plus `seconds`; fails when the expiry falls outside the clock's range.
Result<TimePoint> token_expiry(std::int64_t seconds);

struct MsAuth {
    Token access_token;
    Token id_token;
    Token refresh_token;
    TimePoint expires_at;

    static Result<MsAuth> from_response(MsAuthResponse response);

    // Trades a refresh token for new tokens.
    static rt::Task<Result<MsAuth>> refresh(const net::HttpClient& client, const SignInEndpoints& endpoints,
                                            Token refresh_token);
};

struct DeviceCode {
    std::string user_code;
    Token device_code;
    std::string verification_uri;
    std::chrono::milliseconds interval{1000};  // the wait before each poll
    TimePoint expires_at;

    static rt::Task<Result<DeviceCode>> request_code(const net::HttpClient& client, const SignInEndpoints& endpoints);

    // The tokens once the user has signed in; nullopt when the code expired
    // (the server said so, or its expiry passed before the next poll).
    rt::Task<Result<std::optional<MsAuth>>> poll_ms_auth(net::HttpClient client, const SignInEndpoints& endpoints) const;
};

}  // namespace tarnel::account::clients

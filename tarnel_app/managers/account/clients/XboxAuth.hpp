#pragma once
// Xbox Live user authentication and XSTS authorization.

#include <variant>

#include "tarnel_app/managers/account/clients/Records.hpp"
#include "tarnel_app/managers/account/clients/SignInEndpoints.hpp"
#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::account::clients {

struct XboxAuth {
    Token xsts_token;
    std::string user_hash;

    // The XSTS token and user hash for a Microsoft access token, or Xbox Live's
    // refusal (an ordinary result); other problems are failures.
    static rt::Task<Result<std::variant<XboxAuth, XboxError>>> from_ms(const Token& ms_access_token,
                                                                       const net::HttpClient& client,
                                                                       const SignInEndpoints& endpoints);
};

// The two request bodies, compact, keys in the services' order.
std::string user_authenticate_body(const SignInEndpoints& endpoints, const Token& ms_access_token);
std::string xsts_authorize_body(const SignInEndpoints& endpoints, const Token& user_token);

}  // namespace tarnel::account::clients

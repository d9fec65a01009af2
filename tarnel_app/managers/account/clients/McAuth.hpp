#pragma once
// Minecraft services: the login with an Xbox identity, the profile, the name
// check and profile creation; and the record a finished sign-in yields.

#include <optional>
#include <variant>

#include "tarnel_app/managers/account/clients/MsAuth.hpp"
#include "tarnel_app/managers/account/clients/XboxAuth.hpp"

namespace tarnel::account::clients {

struct McAuth {
    Token access_token;
    TimePoint expires_at;

    static rt::Task<Result<McAuth>> auth_ms(XboxAuth xbox, const net::HttpClient& client,
                                            const SignInEndpoints& endpoints);
};

struct SkinRef {
    std::string id;
    std::string url;
    bool operator==(const SkinRef&) const = default;
};

struct McProfile {
    std::string id;
    std::string name;
    std::optional<SkinRef> skin;  // the first skin whose state is "ACTIVE"

    static McProfile from_response(McProfileResponse response);
};

struct McAccount {
    McAuth auth;
    McProfile profile;
};

// A finished sign-in.
struct FullAccount {
    MsAuth ms;
    McAccount mc;
    std::optional<Token> vxl_token;
    // A refresh whose account-service exchange failed for a passing reason:
    // the stored account-service token stays as it is.
    bool keep_stored_vxl_token = false;
};

using ProfileOutcome = std::variant<McProfile, GetProfileError>;

rt::Task<Result<ProfileOutcome>> get_profile(const net::HttpClient& client, const SignInEndpoints& endpoints,
                                             const Token& access_token);

rt::Task<Result<UsernameAvailability>> check_username_available(const net::HttpClient& client,
                                                                const SignInEndpoints& endpoints,
                                                                const Token& access_token,
                                                                std::string_view username);

rt::Task<Result<McProfile>> create_profile(const net::HttpClient& client, const SignInEndpoints& endpoints,
                                           const Token& access_token, std::string username);

}  // namespace tarnel::account::clients

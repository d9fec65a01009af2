#pragma once
// Base addresses of the sign-in services and the Microsoft client id. Built from
// the service's configuration; tests point every host at loopback fakes.

#include <string>

#include "tarnel_app/managers/app/WebConfig.hpp"

namespace tarnel::account::clients {

struct SignInEndpoints {
    std::string ms_auth_base;         // Microsoft identity platform
    std::string xbox_user_auth_base;  // Xbox Live user authentication
    std::string xbox_xsts_base;       // Xbox Live XSTS authorization
    std::string mc_services_base;     // Minecraft services API
    std::string mc_skins_base;       // default skin templates
    std::string client_id;            // the registered Microsoft application id

    static SignInEndpoints from_services(const app::OutsideServices& services);

    std::string device_code_url() const;  // ".../consumers/oauth2/v2.0/devicecode"
    std::string token_url() const;        // ".../consumers/oauth2/v2.0/token"
    std::string authorize_url() const;    // ".../consumers/oauth2/v2.0/authorize"
    std::string native_client_redirect() const;
    std::string user_authenticate_url() const;
    std::string xsts_authorize_url() const;
    std::string mc_login_url() const;
    std::string mc_profile_url() const;
    // Host names (no scheme, port or path) as the Xbox request bodies name them.
    std::string xbox_site_name() const;
    std::string mc_relying_party() const;  // "rp://" + Minecraft services host + "/"
};

inline constexpr const char* kSignInScope = "XboxLive.signin XboxLive.offline_access profile openid email";

}  // namespace tarnel::account::clients

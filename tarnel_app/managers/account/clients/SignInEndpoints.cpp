/*
 * Turns configured base addresses into the full request addresses and bare host names that the
 * sign-in steps send. Trailing slashes are cut from a base before a path is joined, so a base may
 * be configured with or without them.
 */
#include "tarnel_app/managers/account/clients/SignInEndpoints.hpp"

#include <string_view>

#include "tarnel_core/text/Url.hpp"

namespace tarnel::account::clients {
namespace {

std::string host_of(std::string_view url) {
    if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (!url.empty() && url.front() == '[') return std::string(url.substr(0, url.find(']') + 1));
    return std::string(url.substr(0, url.find(':')));
}

}  // namespace

SignInEndpoints SignInEndpoints::from_services(const app::OutsideServices& services) {
    // Filled by position with strings throughout, so a swapped pair would still compile; keep the
    // struct's field order.
    return {services.ms_auth_base,     services.xbox_user_auth_base, services.xbox_xsts_base,
            services.mc_services_base, services.mc_skins_base,       services.ms_client_id};
}

std::string SignInEndpoints::device_code_url() const {
    return text::without_trailing_slashes(ms_auth_base) + "/consumers/oauth2/v2.0/devicecode";
}
std::string SignInEndpoints::token_url() const { return text::without_trailing_slashes(ms_auth_base) + "/consumers/oauth2/v2.0/token"; }
std::string SignInEndpoints::authorize_url() const {
    return text::without_trailing_slashes(ms_auth_base) + "/consumers/oauth2/v2.0/authorize";
}
std::string SignInEndpoints::native_client_redirect() const {
    return "https://" + host_of(ms_auth_base) + "/common/oauth2/nativeclient";
}
std::string SignInEndpoints::user_authenticate_url() const {
    return text::without_trailing_slashes(xbox_user_auth_base) + "/user/authenticate";
}
std::string SignInEndpoints::xsts_authorize_url() const { return text::without_trailing_slashes(xbox_xsts_base) + "/xsts/authorize"; }
std::string SignInEndpoints::mc_login_url() const {
    return text::without_trailing_slashes(mc_services_base) + "/authentication/login_with_xbox";
}
std::string SignInEndpoints::mc_profile_url() const { return text::without_trailing_slashes(mc_services_base) + "/minecraft/profile"; }
std::string SignInEndpoints::xbox_site_name() const { return host_of(xbox_user_auth_base); }
std::string SignInEndpoints::mc_relying_party() const { return "rp://" + host_of(mc_services_base) + "/"; }

}  // namespace tarnel::account::clients

/*
 * Supplies each setting as a new string. Most getters pass their name and compiled default to
 * setting(), which lets the environment win; the version and the client id return the compiled
 * value directly. Nothing is cached, so each call looks at the environment again.
 */
#include "tarnel_core/BuildSettings.hpp"

#include <cstdlib>

#include "tarnel_build_settings.hpp"

namespace tarnel::build {

// RELEASE_CHANNEL is looked up as TARNEL_RELEASE_CHANNEL. The name is copied into a string because
// getenv needs a terminating zero, which a string_view does not promise.
std::string setting(std::string_view name, std::string_view compiled) {
    std::string var = "TARNEL_" + std::string(name);
    // getenv gives null only for a variable that is not set. One set to nothing therefore still
    // wins and yields an empty string, not the default. The value is copied on return, so later
    // changes to the environment do not touch it.
    if (const char* v = std::getenv(var.c_str())) return v;
    return std::string(compiled);
}

std::string version() { return build_defaults::version; }
std::string release_channel() { return setting("RELEASE_CHANNEL", build_defaults::release_channel); }
std::string curseforge_api_key() { return setting("CURSEFORGE_API_KEY", build_defaults::curseforge_api_key); }
std::string curseforge_api_base() { return setting("CURSEFORGE_API_BASE", build_defaults::curseforge_api_base); }
std::string curseforge_cdn_base() { return setting("CURSEFORGE_CDN_BASE", build_defaults::curseforge_cdn_base); }
std::string modrinth_api_base() { return setting("MODRINTH_API_BASE", build_defaults::modrinth_api_base); }
std::string vxl_production_api() { return setting("VXL_PRODUCTION_API", build_defaults::vxl_production_api); }
std::string vxl_test_api() { return setting("VXL_TEST_API", build_defaults::vxl_test_api); }
std::string vxl_meta_base() { return setting("VXL_META_BASE", build_defaults::vxl_meta_base); }
std::string mc_assets_base() { return setting("MC_ASSETS_BASE", build_defaults::mc_assets_base); }
// The application id is fixed by the build: no environment variable replaces it.
std::string ms_client_id() { return build_defaults::ms_client_id; }
std::string ms_auth_base() { return setting("MS_AUTH_BASE", build_defaults::ms_auth_base); }
std::string xbox_user_auth_base() { return setting("XBOX_USER_AUTH_BASE", build_defaults::xbox_user_auth_base); }
std::string xbox_xsts_base() { return setting("XBOX_XSTS_BASE", build_defaults::xbox_xsts_base); }
std::string mc_services_base() { return setting("MC_SERVICES_BASE", build_defaults::mc_services_base); }
std::string mc_skins_base() { return setting("MC_SKINS_BASE", build_defaults::mc_skins_base); }
std::string azul_api_base() { return setting("AZUL_API_BASE", build_defaults::azul_api_base); }
std::string crash_collector_address() {
    return setting("CRASH_COLLECTOR_ADDRESS", build_defaults::crash_collector_address);
}

}  // namespace tarnel::build

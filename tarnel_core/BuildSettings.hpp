#pragma once
// Build settings: compiled in by CMake, each replaceable at run time by the
// environment variable TARNEL_<NAME> (how tests point outside services at
// loopback), except the version and the Microsoft client id.

#include <string>
#include <string_view>

namespace tarnel::build {

std::string version();                  // "2.0.40"
std::string release_channel();          // RELEASE_CHANNEL
std::string curseforge_api_key();       // CURSEFORGE_API_KEY (secret)
std::string curseforge_api_base();      // CURSEFORGE_API_BASE
std::string curseforge_cdn_base();      // CURSEFORGE_CDN_BASE
std::string modrinth_api_base();        // MODRINTH_API_BASE
std::string vxl_production_api();       // VXL_PRODUCTION_API
std::string vxl_test_api();             // VXL_TEST_API
std::string vxl_meta_base();            // VXL_META_BASE
std::string mc_assets_base();           // MC_ASSETS_BASE
std::string ms_client_id();             // MS_CLIENT_ID (no override)
std::string ms_auth_base();             // MS_AUTH_BASE (Microsoft identity platform)
std::string xbox_user_auth_base();      // XBOX_USER_AUTH_BASE
std::string xbox_xsts_base();           // XBOX_XSTS_BASE
std::string mc_services_base();         // MC_SERVICES_BASE
std::string mc_skins_base();            // MC_SKINS_BASE (default skin templates)
std::string azul_api_base();            // AZUL_API_BASE (managed Java packages)
std::string crash_collector_address();  // CRASH_COLLECTOR_ADDRESS

// Generic lookup: the environment override TARNEL_<name> if set, else `compiled`.
std::string setting(std::string_view name, std::string_view compiled);

}  // namespace tarnel::build

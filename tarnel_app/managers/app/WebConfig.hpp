#pragma once
// What every web client of the service is built from, read once at start-up:
// the bounds of a wait on an outside service and the base addresses of the
// outside services (build settings, each replaceable by TARNEL_<NAME>).

#include <chrono>
#include <cstddef>
#include <string>

#include "tarnel_core/serde/Secret.hpp"
#include "tarnel_net/http/HttpClientOptions.hpp"

namespace tarnel::app {

struct WebBounds {
    // Opening a connection (TARNEL_HTTP_CONNECT_TIMEOUT_MS).
    std::chrono::milliseconds connect = net::kDefaultConnectTimeout;
    // Below `floor` bytes a second for `period` (TARNEL_HTTP_STALL_FLOOR,
    // TARNEL_HTTP_STALL_SECONDS): the transfer has stalled.
    net::StallLimit stall = net::kDefaultStallLimit;
    // The whole exchange of a small answer: API calls, catalogues, icons
    // (TARNEL_HTTP_ANSWER_TIMEOUT_MS). Large bodies have no such limit.
    std::chrono::milliseconds answer{60000};

    // The defaults, each replaced by its variable when that holds a positive
    // whole number; any other value is logged and ignored.
    static WebBounds from_environment();
};

struct OutsideServices {
    std::string curseforge_api_base;
    Secret<std::string> curseforge_api_key;
    std::string curseforge_cdn_base;
    std::string modrinth_api_base;
    std::string vxl_meta_base;
    std::string mc_assets_base;
    std::string ms_auth_base;
    std::string xbox_user_auth_base;
    std::string xbox_xsts_base;
    std::string mc_services_base;
    std::string mc_skins_base;
    std::string ms_client_id;
    std::string azul_api_base;

    static OutsideServices from_build_settings();
};

struct WebConfig {
    WebBounds bounds;
    OutsideServices services;

    static WebConfig from_environment() { return {WebBounds::from_environment(), OutsideServices::from_build_settings()}; }
};

}  // namespace tarnel::app

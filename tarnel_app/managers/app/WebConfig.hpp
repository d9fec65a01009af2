#pragma once
// What every web client of the service is built from, read once at start-up
// and held by the shared state (`WebClients::config()`): the bounds of a wait on
// an outside service and the base addresses of the outside services (build
// settings or fixed defaults, each replaceable by TARNEL_<NAME>). Nothing reads
// these variables after start-up.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"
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

    // The defaults, each replaced by its variable when that is set; a value
    // that is not a positive whole number (at most 2^31) is an error naming it.
    static Result<WebBounds> from_environment();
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
    // Project page links of unified search rows (TARNEL_MODRINTH_SITE).
    std::string modrinth_site;
    // The mod loaders' services for dedicated servers.
    std::string fabric_meta_base;
    std::string quilt_meta_base;
    std::string forge_maven_base;
    std::string neoforge_maven_base;
    // Player names to ids for the player lists (TARNEL_MOJANG_API_BASE).
    std::string mojang_api_base;

    // An address given by its variable must be an http or https address with
    // a host; any other value is an error naming the variable.
    static Result<OutsideServices> from_build_settings();
};

struct WebConfig {
    WebBounds bounds;
    OutsideServices services;
    // How long a statement waits for a lock another program holds on the
    // database (TARNEL_DB_BUSY_TIMEOUT_MS, at most 2^31 - 1); unset, the
    // database's own wait.
    std::optional<std::chrono::milliseconds> database_busy_timeout;

    static Result<WebConfig> from_environment();
};

}  // namespace tarnel::app

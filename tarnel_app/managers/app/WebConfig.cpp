/*
 * Reads the service's web settings from TARNEL_ environment variables and falls back to built-in
 * values where a variable is not set. WebConfig::from_environment takes the bounds first, then the
 * addresses, then the database wait. TRY hands the first error up, so one bad value ends the
 * reading and no partial configuration comes out. The helpers check the form of a value, and
 * malformed words the error with the variable's name and the quoted value.
 */
#include "tarnel_app/managers/app/WebConfig.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::app {
namespace {

Error malformed(const std::string& var, std::string_view value, std::string_view expected) {
    return Error::msg(var + "=" + text::debug_quote(value) + " is not " + std::string(expected));
}

// The positive whole number in TARNEL_<name>, if it is set.
Result<std::optional<std::uint64_t>> positive_setting(const char* name) {
    const std::string var = std::string("TARNEL_") + name;
    const char* set = std::getenv(var.c_str());
    // Unset is no error: the empty optional leaves the caller's default in place. A variable set
    // to nothing is refused below, since from_chars finds no digit in it.
    if (!set) return std::optional<std::uint64_t>{};
    const std::string_view value(set);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "60s" gives 60 but stops at the s and is refused. "-5" fails through ec, as does a number
    // too large for 64 bits. 2^31 itself is accepted, one more is not.
    if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > (std::uint64_t{1} << 31))
        return malformed(var, value, "a positive whole number");
    return std::optional(n);
}

// "http://host..." or "https://host...", with a host.
bool is_web_address(std::string_view value) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!value.starts_with(scheme)) continue;
        const auto host = value.substr(scheme.size());
        return !host.empty() && host.front() != '/' && host.find_first_of(" \t\r\n") == std::string_view::npos;
    }
    return false;
}

// The address `compiled`, or the one in TARNEL_<name> when that is set.
Result<std::string> address_setting(std::string_view name, std::string_view compiled) {
    const std::string var = "TARNEL_" + std::string(name);
    const char* set = std::getenv(var.c_str());
    if (!set) return std::string(compiled);
    // A variable set to nothing counts as set: it is an error, not a return to the compiled
    // address.
    if (!is_web_address(set)) return malformed(var, set, "an http or https address");
    return std::string(set);
}

}  // namespace

Result<WebBounds> WebBounds::from_environment() {
    WebBounds bounds;
    // The body runs only when the variable is set; otherwise the member keeps its initialiser. The
    // stall floor and period are separate, so one can be replaced while the other stays at its
    // default.
    if (auto ms = TRY(positive_setting("HTTP_CONNECT_TIMEOUT_MS"))) bounds.connect = std::chrono::milliseconds(*ms);
    if (auto floor = TRY(positive_setting("HTTP_STALL_FLOOR"))) bounds.stall.floor = static_cast<std::size_t>(*floor);
    if (auto s = TRY(positive_setting("HTTP_STALL_SECONDS"))) bounds.stall.period = std::chrono::seconds(*s);
    if (auto ms = TRY(positive_setting("HTTP_ANSWER_TIMEOUT_MS"))) bounds.answer = std::chrono::milliseconds(*ms);
    return bounds;
}

Result<OutsideServices> OutsideServices::from_build_settings() {
    OutsideServices s;
    s.curseforge_api_base = TRY(address_setting("CURSEFORGE_API_BASE", build::curseforge_api_base()));
    // The key, like the client id further down, comes from the build settings alone; no variable
    // is read for it.
    s.curseforge_api_key = Secret(build::curseforge_api_key());
    s.curseforge_cdn_base = TRY(address_setting("CURSEFORGE_CDN_BASE", build::curseforge_cdn_base()));
    s.modrinth_api_base = TRY(address_setting("MODRINTH_API_BASE", build::modrinth_api_base()));
    s.vxl_meta_base = TRY(address_setting("VXL_META_BASE", build::vxl_meta_base()));
    s.mc_assets_base = TRY(address_setting("MC_ASSETS_BASE", build::mc_assets_base()));
    s.ms_auth_base = TRY(address_setting("MS_AUTH_BASE", build::ms_auth_base()));
    s.xbox_user_auth_base = TRY(address_setting("XBOX_USER_AUTH_BASE", build::xbox_user_auth_base()));
    s.xbox_xsts_base = TRY(address_setting("XBOX_XSTS_BASE", build::xbox_xsts_base()));
    s.mc_services_base = TRY(address_setting("MC_SERVICES_BASE", build::mc_services_base()));
    s.mc_skins_base = TRY(address_setting("MC_SKINS_BASE", build::mc_skins_base()));
    s.ms_client_id = build::ms_client_id();
    s.azul_api_base = TRY(address_setting("AZUL_API_BASE", build::azul_api_base()));
    s.modrinth_site = TRY(address_setting("MODRINTH_SITE", "https://modrinth.com/"));
    s.fabric_meta_base = TRY(address_setting("FABRIC_META_BASE", "https://meta.fabricmc.net"));
    s.quilt_meta_base = TRY(address_setting("QUILT_META_BASE", "https://meta.quiltmc.org"));
    s.forge_maven_base = TRY(address_setting("FORGE_MAVEN_BASE", "https://maven.minecraftforge.net"));
    s.neoforge_maven_base = TRY(address_setting("NEOFORGE_MAVEN_BASE", "https://maven.neoforged.net"));
    s.mojang_api_base = TRY(address_setting("MOJANG_API_BASE", "https://api.mojang.com"));
    return s;
}

Result<WebConfig> WebConfig::from_environment() {
    auto bounds = TRY(WebBounds::from_environment());
    auto services = TRY(OutsideServices::from_build_settings());
    WebConfig config{bounds, std::move(services), std::nullopt};
    // positive_setting lets 2^31 = 2147483648 through, one more than a 32-bit int can hold, so the
    // check inside is there to refuse that value.
    if (auto ms = TRY(positive_setting("DB_BUSY_TIMEOUT_MS"))) {
        // The database counts its wait in an int.
        if (*ms > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return malformed("TARNEL_DB_BUSY_TIMEOUT_MS", std::to_string(*ms), "a positive whole number below 2^31");
        config.database_busy_timeout = std::chrono::milliseconds(*ms);
    }
    return config;
}

}  // namespace tarnel::app

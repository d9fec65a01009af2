#include "tarnel_app/managers/app/WebConfig.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::app {
namespace {

// The positive whole number in TARNEL_<name>, if it holds one.
std::optional<std::uint64_t> positive_setting(const char* name) {
    const std::string var = std::string("TARNEL_") + name;
    const char* set = std::getenv(var.c_str());
    if (!set) return std::nullopt;
    const std::string_view value(set);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > (std::uint64_t{1} << 31)) {
        TLOG_WARN("tarnel_app::web_config", "Ignoring {}={}: not a positive whole number", var, text::debug_quote(value));
        return std::nullopt;
    }
    return n;
}

}  // namespace

WebBounds WebBounds::from_environment() {
    WebBounds bounds;
    if (auto ms = positive_setting("HTTP_CONNECT_TIMEOUT_MS")) bounds.connect = std::chrono::milliseconds(*ms);
    if (auto floor = positive_setting("HTTP_STALL_FLOOR")) bounds.stall.floor = static_cast<std::size_t>(*floor);
    if (auto s = positive_setting("HTTP_STALL_SECONDS")) bounds.stall.period = std::chrono::seconds(*s);
    if (auto ms = positive_setting("HTTP_ANSWER_TIMEOUT_MS")) bounds.answer = std::chrono::milliseconds(*ms);
    return bounds;
}

OutsideServices OutsideServices::from_build_settings() {
    OutsideServices s;
    s.curseforge_api_base = build::curseforge_api_base();
    s.curseforge_api_key = Secret(build::curseforge_api_key());
    s.curseforge_cdn_base = build::curseforge_cdn_base();
    s.modrinth_api_base = build::modrinth_api_base();
    s.vxl_meta_base = build::vxl_meta_base();
    s.mc_assets_base = build::mc_assets_base();
    s.ms_auth_base = build::ms_auth_base();
    s.xbox_user_auth_base = build::xbox_user_auth_base();
    s.xbox_xsts_base = build::xbox_xsts_base();
    s.mc_services_base = build::mc_services_base();
    s.mc_skins_base = build::mc_skins_base();
    s.ms_client_id = build::ms_client_id();
    s.azul_api_base = build::azul_api_base();
    return s;
}

}  // namespace tarnel::app

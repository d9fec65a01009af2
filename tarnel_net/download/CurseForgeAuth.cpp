#include "tarnel_net/download/CurseForgeAuth.hpp"

#include <mutex>

#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::net {
namespace {

std::mutex g_mutex;
std::optional<Secret<std::string>> g_key;

}  // namespace

Result<void> set_curseforge_api_key(std::string key) {
    for (unsigned char c : key)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return Error::msg("invalid CurseForge API key: not a valid header value");
    std::lock_guard lock(g_mutex);
    if (!g_key) g_key.emplace(std::move(key));
    return ok();
}

std::optional<Secret<std::string>> curseforge_cdn_auth(std::string_view url) {
    auto target = text::parse_url(url);
    if (!target || !target->host) return std::nullopt;
    auto cdn = text::parse_url(build::curseforge_cdn_base());
    if (!cdn || !cdn->host || *cdn->host != *target->host) return std::nullopt;
    std::lock_guard lock(g_mutex);
    return g_key;
}

}  // namespace tarnel::net

#pragma once
// The CurseForge API key for file downloads: installed once at start-up and
// handed out only for URLs on the CurseForge file CDN host (build setting
// CURSEFORGE_CDN_BASE). The downloader adds it as `x-api-key` by itself.

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Secret.hpp"

namespace tarnel::net {

// Fails when the key holds a control character other than tab, or DEL.
// The first key installed stays; later calls succeed without replacing it.
Result<void> set_curseforge_api_key(std::string key);

// The header value for `url` when its host is exactly the CDN host and a key
// is installed; otherwise none.
std::optional<Secret<std::string>> curseforge_cdn_auth(std::string_view url);

}  // namespace tarnel::net

/*
 * Keeps one process-wide downloader behind a mutex. Installing replaces it, while the getter
 * returns a copy and creates one with default settings if none exists yet.
 */
#include "tarnel_net/download/DefaultDownloader.hpp"

#include <mutex>
#include <optional>

#include "tarnel_core/BuildSettings.hpp"

namespace tarnel::net {
namespace {

std::mutex g_mutex;
std::optional<Downloader> g_downloader;

}  // namespace

Result<void> install_default_downloader() {
    DownloaderSettings settings;
    std::string key = build::curseforge_api_key();
    if (!key.empty())
        settings.curseforge = TRY(CurseForgeCdnAuth::create(build::curseforge_cdn_base(), Secret(std::move(key))));
    Downloader downloader(std::move(settings));
    // Taken only for the swap; a rejected key has returned before this, leaving the earlier
    // downloader in place.
    std::lock_guard lock(g_mutex);
    g_downloader = std::move(downloader);
    return ok();
}

Downloader default_downloader() {
    std::lock_guard lock(g_mutex);
    if (!g_downloader) g_downloader.emplace();
    return *g_downloader;
}

}  // namespace tarnel::net

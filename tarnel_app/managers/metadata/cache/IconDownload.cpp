/*
 * Fetches a logo and scales it in two stages, each under its own permit. A transport error or an
 * HTTP error status ends the task before any scaling.
 */
#include "tarnel_app/managers/metadata/cache/IconDownload.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/ScaleModImage.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/CpuPool.hpp"

namespace tarnel::metadata {

rt::Task<Result<std::vector<std::uint8_t>>> download_scaled_icon(AppHandle app, std::string url) {
    auto manager = app->meta_cache_manager(app);
    std::string body;
    {
        auto permit = co_await manager->image_download_semaphore.acquire();
        auto request = net::HttpRequest::get(std::move(url));
        request.header("avoid-caching", "");
        request.max_body_size = kLogoBodyLimit;
        CO_TRY(auto response, co_await app->web_client().send(std::move(request)));
        CO_TRY_VOID(response.error_for_status());
        body = std::move(response.body);
    }
    auto permit = co_await manager->image_scale_semaphore.lock();
    // The lambda only borrows body, which stays alive in this coroutine until the scaling job has
    // been awaited.
    auto scale = [&body] {
        return scale_mod_image(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    };
    co_return co_await rt::cpu_block(std::move(scale));
}

}  // namespace tarnel::metadata

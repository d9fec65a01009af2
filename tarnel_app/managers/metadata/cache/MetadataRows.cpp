#include "tarnel_app/managers/metadata/cache/MetadataRows.hpp"

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/ScaleModImage.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/LocalModImageCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/engine/Uuid.hpp"
#include "tarnel_scheduler/CpuPool.hpp"

namespace tarnel::metadata {
namespace {

namespace mm = repos::db::mod_metadata;

rt::Task<Result<std::optional<std::string>>> find_row(const AppHandle& app, const ModFileParseResult& result) {
    repos::Bytes sha512(result.sha512.begin(), result.sha512.end());
    auto query = app->db_client->mod_metadata().find_first(
        {mm::sha512.equals(std::move(sha512)), mm::murmur2.equals(stored_murmur2(result.murmur2))});
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return std::optional<std::string>();
    co_return std::optional<std::string>(row->id);
}

rt::Task<std::optional<std::vector<std::uint8_t>>> scaled_icon(const AppHandle& app, const std::string& name,
                                                              const std::vector<std::uint8_t>& icon) {
    auto manager = app->meta_cache_manager(app);
    auto permit = co_await manager->image_scale_semaphore.lock();
    auto scale = [&icon] { return scale_mod_image(std::span(icon.data(), icon.size())); };
    auto png = co_await rt::cpu_block(std::move(scale));
    if (!png.ok()) {
        TLOG_ERROR(kCacheLog, "could not scale mod icon for {}: {}", name, png.error().debug());
        co_return std::nullopt;
    }
    co_return std::move(*png);
}

}  // namespace

rt::Task<Result<std::string>> ensure_mod_metadata(AppHandle app, std::string name, const ModFileParseResult& result) {
    CO_TRY(auto existing, co_await find_row(app, result));
    if (existing) co_return std::move(*existing);

    // Scaled before the row lock is taken; an icon for a content another scan
    // stores first is thrown away.
    std::optional<std::vector<std::uint8_t>> png;
    if (result.icon_data) png = co_await scaled_icon(app, name, *result.icon_data);

    auto manager = app->meta_cache_manager(app);
    auto guard = co_await manager->metadata_row_lock.lock();
    CO_TRY(auto again, co_await find_row(app, result));
    if (again) co_return std::move(*again);

    const auto& meta = result.metadata;
    std::string id = repos::new_uuid_v4();
    auto create = app->db_client->mod_metadata().create(
        id, stored_murmur2(result.murmur2), repos::Bytes(result.sha512.begin(), result.sha512.end()),
        repos::Bytes(result.sha1.begin(), result.sha1.end()), meta ? mods::loader_text(meta->modloaders) : "",
        {mm::name.set(meta ? meta->name : std::nullopt), mm::modid.set(meta ? meta->modid : std::nullopt),
         mm::version.set(meta ? meta->version : std::nullopt),
         mm::description.set(meta ? meta->description : std::nullopt),
         mm::authors.set(meta ? meta->authors : std::nullopt)});
    if (png) {
        auto icon = app->db_client->local_mod_image_cache().create(repos::Bytes(png->begin(), png->end()), mm::id.equals(id));
        CO_TRY_VOID(co_await app->db_client->_batch(std::move(create), std::move(icon)));
    } else {
        CO_TRY_VOID(co_await create.exec());
    }
    co_return id;
}

}  // namespace tarnel::metadata

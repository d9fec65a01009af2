/*
 * Answers the display facts of an instance's modpack, preferring the local cache row to a network
 * request. get_modpack_info copies the pack out of the registry, then holds modpack_info_lock
 * while it reads the row with read_modpack_cache, and answers from it when modpack_row_is_fresh
 * accepts it. Otherwise it asks the metadata cache manager, and a stale row still answers when
 * that fails. An instance without a modpack gives an empty result, not an error.
 */
#include "tarnel_app/managers/instance/ModpackInfo.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/CurseForgeModpackCache.hpp"
#include "tarnel_repos/db/ModrinthModpackCache.hpp"

namespace tarnel::instance {

// Both times are cut to whole seconds before they are compared, and the limit itself is already
// stale: a row stamped at second 1000 is fresh at 605799 and stale at 605800. A row stamped in the
// future counts as fresh.
bool modpack_row_is_fresh(std::chrono::system_clock::time_point updated_at, std::chrono::system_clock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto updated = duration_cast<seconds>(updated_at.time_since_epoch());
    const auto current = duration_cast<seconds>(now.time_since_epoch());
    return current < updated + kModpackInfoFreshness;
}

namespace {

// A template because the two platforms' rows are separate types that share these field names.
template <class Row>
CachedModpack cached_from_row(const Row& row) {
    CachedModpack out;
    out.modpack_name = row.modpack_name;
    out.version_name = row.version_name;
    out.url_slug = row.url_slug;
    out.updated_at = row.updated_at;
    // The relation is fetched; it holds a row only when the pack has a logo row.
    out.has_logo_row = row.logo_image && row.logo_image->has_value();
    // A logo row can exist without image data, so the two flags may differ. has_logo_row is tested
    // first because the dereference needs a row.
    out.has_image = out.has_logo_row && (*row.logo_image)->data.has_value();
    return out;
}

}  // namespace

rt::Task<Result<std::optional<CachedModpack>>> read_modpack_cache(const repos::DbClient& db, const domain::Modpack& pack) {
    namespace cf = repos::db::curse_forge_modpack_cache;
    namespace mr = repos::db::modrinth_modpack_cache;
    if (const auto* p = pack.get_if<domain::ModpackKind::Curseforge>()) {
        // The unsigned ids are the signed column values bit for bit.
        auto query = db.curse_forge_modpack_cache()
                         .find_unique(cf::project_id_file_id.equals(static_cast<std::int32_t>(p->project_id),
                                                                    static_cast<std::int32_t>(p->file_id)))
                         .with(cf::logo_image.fetch());
        CO_TRY(auto row, co_await query.exec());
        // A pack that was never cached is a success with an empty optional; an error means that
        // the query itself failed.
        if (!row) co_return std::optional<CachedModpack>{};
        co_return std::optional<CachedModpack>(cached_from_row(*row));
    }
    // What is not Curseforge is taken to be Modrinth without a null check, so a further kind of
    // pack needs its own branch above this line.
    const auto& m = *pack.get_if<domain::ModpackKind::Modrinth>();
    auto query = db.modrinth_modpack_cache()
                     .find_unique(mr::project_id_version_id.equals(m.project_id, m.version_id))
                     .with(mr::logo_image.fetch());
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return std::optional<CachedModpack>{};
    co_return std::optional<CachedModpack>(cached_from_row(*row));
}

rt::Task<Result<std::optional<FEInstanceModpackInfo>>> get_modpack_info(InstanceManagerRef self, InstanceId id) {
    domain::Modpack pack;
    {
        // The pack is copied so that the registry lock ends with this block and is not held
        // through the database read and the request below.
        auto registry = co_await self->instances.read();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        if (!data->config.modpack) co_return std::optional<FEInstanceModpackInfo>{};
        pack = data->config.modpack->modpack;
    }
    // Lookups run one at a time. The cache is read after the lock is taken, so a caller that
    // waited sees any row the lookup before it stored.
    auto lookups = co_await self->modpack_info_lock.lock();
    CO_TRY(auto cached, co_await read_modpack_cache(*self.app->db_client, pack));
    auto from_row = [](const CachedModpack& row) {
        return std::optional<FEInstanceModpackInfo>(
            FEInstanceModpackInfo{row.modpack_name, row.version_name, row.url_slug, row.has_image});
    };
    if (cached && modpack_row_is_fresh(cached->updated_at, std::chrono::system_clock::now())) co_return from_row(*cached);

    // Taken from the row even when it is stale, since the fetch is told whether a logo row already
    // exists.
    const bool has_logo_row = cached && cached->has_logo_row;
    auto fetched = co_await self.app->meta_cache_manager(self.app)->fetch_modpack_metadata(self.app, pack, has_logo_row);
    if (fetched.ok())
        co_return std::optional<FEInstanceModpackInfo>(
            FEInstanceModpackInfo{fetched->name, fetched->version_name, fetched->url_slug, fetched->stored_image});
    if (is_not_available(fetched.error()))
        TLOG_DEBUG("tarnel_app::managers::instance", "Modpack metadata not fetched: {}", fetched.error().display());
    else
        TLOG_ERROR("tarnel_app::managers::instance", "Failed to get modpack metadata: {}", fetched.error().debug());
    // Old facts are better than none: the fetch error reaches the caller only when no row was
    // cached at all.
    if (cached) co_return from_row(*cached);
    co_return std::move(fetched).error();
}

rt::Task<Result<std::optional<FEInstanceModpackInfo>>> get_modpack_info(InstanceManagerRef self,
                                                                        std::optional<InstanceId> id) {
    if (!id) co_return std::optional<FEInstanceModpackInfo>{};
    co_return co_await get_modpack_info(std::move(self), *id);
}

}  // namespace tarnel::instance

#include "tarnel_app/managers/instance/ModpackInfo.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel {

bool modpack_row_is_fresh(std::chrono::system_clock::time_point updated_at, std::chrono::system_clock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto updated = duration_cast<seconds>(updated_at.time_since_epoch());
    const auto current = duration_cast<seconds>(now.time_since_epoch());
    return current < updated + kModpackInfoFreshness;
}

rt::Task<Result<std::optional<FEInstanceModpackInfo>>> get_modpack_info(InstanceManagerRef self, InstanceId id) {
    domain::Modpack pack;
    {
        auto registry = co_await self->instances_lock.read();
        CO_TRY(auto* data, find_instance_data(self->instances, id));
        if (!data->config.modpack) co_return std::optional<FEInstanceModpackInfo>{};
        pack = data->config.modpack->modpack;
    }
    auto lookups = co_await self->modpack_info_lock.lock();
    if (!self->read_modpack_cache || !self->fetch_modpack_metadata)
        co_return Error::msg("the modpack metadata cache is not available");
    CO_TRY(auto cached, co_await self->read_modpack_cache(self.app, pack));
    auto from_row = [](const CachedModpack& row) {
        return std::optional<FEInstanceModpackInfo>(
            FEInstanceModpackInfo{row.modpack_name, row.version_name, row.url_slug, row.has_image});
    };
    if (cached && modpack_row_is_fresh(cached->updated_at, std::chrono::system_clock::now())) co_return from_row(*cached);

    const bool has_logo_row = cached && cached->has_logo_row;
    auto fetched = co_await self->fetch_modpack_metadata(self.app, pack, has_logo_row);
    if (fetched.ok())
        co_return std::optional<FEInstanceModpackInfo>(
            FEInstanceModpackInfo{fetched->name, fetched->version_name, fetched->url_slug, fetched->stored_image});
    TLOG_ERROR("tarnel_app::managers::instance", "Failed to get modpack metadata: {}", fetched.error().debug());
    if (cached) co_return from_row(*cached);
    co_return std::move(fetched).error();
}

}  // namespace tarnel

/*
 * Changes an instance's configuration by copying it out of the registry, applying a caller's edit
 * to the copy, writing instance.json and only then storing the copy back in the registry. Playtime
 * is one such edit. A failure before the last step leaves the registry's entry as it was.
 */
#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::instance {

rt::Task<Result<domain::info::Instance>> edit_instance_config(InstanceManagerRef self, InstanceId id,
                                                              std::function<void(domain::info::Instance&)> edit) {
    // Every writer of the configuration holds the operation lock from its copy
    // to its write-back: the copy is the current one, and stays so.
    auto op_lock = self->op_lock(id);
    auto op_guard = co_await op_lock->lock();
    domain::info::Instance config;
    std::filesystem::path path;
    {
        auto registry = co_await self->instances.read();
        CO_TRY(const auto* entry, find_instance(*registry, id));
        CO_TRY(const auto* data, find_instance_data(*registry, id));
        config = data->config;
        path = rt_path::InstancePath(instance_folder(self, *entry)).get_instance_json_path();
    }
    // Runs on the private copy with no registry lock held, so a slow edit does not block the
    // registry.
    edit(config);
    CO_TRY(auto text, instance::schema::make_instance_config(config));
    CO_TRY_VOID(co_await rt_path::write_atomic(path, std::move(text)));
    {
        // Looked up afresh: the registry was unlocked during the file write, so the entry may be
        // gone and the earlier pointer stale.
        auto registry = co_await self->instances.write();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        data->config = config;
    }
    co_return config;
}

rt::Task<Result<void>> update_playtime(InstanceManagerRef self, InstanceId id, std::uint32_t seconds) {
    auto adding = [seconds](domain::info::Instance& config) {
        config.last_played = std::chrono::system_clock::now();
        // Saturates instead of wrapping around.
        const std::uint64_t total = std::uint64_t{config.seconds_played} + seconds;
        // The sum is made in 64 bits first: 4294967290 stored plus 10 gives 4294967300, kept as
        // 4294967295.
        config.seconds_played = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
    };
    auto editing = edit_instance_config(self, id, std::move(adding));
    CO_TRY_VOID(co_await std::move(editing));
    self.app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
    co_return ok();
}

}  // namespace tarnel::instance

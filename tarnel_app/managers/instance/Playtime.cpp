#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::instance {

rt::Task<Result<void>> update_playtime(InstanceManagerRef self, InstanceId id, std::uint32_t seconds) {
    // The operation lock keeps an update from writing back a configuration
    // copied before these seconds were added.
    auto op_lock = self->op_lock(id);
    auto op_guard = co_await op_lock->lock();
    auto registry = co_await self->instances.write();
    auto it = registry->find(id);
    if (it == registry->end()) co_return InvalidInstanceIdError(id);
    auto* data = it->second.data();
    if (!data) co_return InvalidInstanceDataError();
    const rt_path::RuntimePath root(self.app->runtime_path);
    const auto path = root.get_instances().get_instance_path(it->second.shortpath).get_instance_json_path();

    data->config.last_played = std::chrono::system_clock::now();
    // Saturates instead of wrapping around.
    const std::uint64_t total = std::uint64_t{data->config.seconds_played} + seconds;
    data->config.seconds_played = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));

    CO_TRY(auto text, instance::schema::make_instance_config(data->config));
    CO_TRY_VOID(co_await rt_path::write_atomic(path, std::move(text)));
    self.app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
    co_return ok();
}

}  // namespace tarnel::instance

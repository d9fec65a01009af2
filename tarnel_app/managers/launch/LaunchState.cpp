#include "tarnel_app/managers/launch/LaunchState.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::launch {

using instance::InstanceLeases;
using instance::InstanceMap;

namespace {
constexpr std::string_view kLaunchStateLog = "tarnel_app::managers::instance::run";
}

std::string InsufficientMemoryError::display() const {
    return "Minecraft needs " + std::to_string(requested_mb) + " MB but only " + std::to_string(available_mb) +
           " MB is available";
}

std::string InsufficientMemoryError::debug() const {
    return "InsufficientMemoryError { instance_id: " + domain::debug_string(instance_id) +
           ", requested_mb: " + std::to_string(requested_mb) + ", available_mb: " + std::to_string(available_mb) + " }";
}

std::optional<Json> InsufficientMemoryError::error_data() const {
    Json data = Json::object();
    data["instance_id"] = instance_id.value;
    data["requested_mb"] = requested_mb;
    data["available_mb"] = available_mb;
    return data;
}

rt::Task<Result<void>> change_launch_state(LaunchManagerRef self, InstanceId id, domain::LaunchState state,
                                           std::string action, InstanceLeases::Lease ending) {
    auto instances = self.app->instance_manager(self.app);
    auto registry = co_await instances->instances.write();
    CO_TRY(auto* data, find_instance_data(*registry, id));
    if (state.kind() == domain::LaunchStateKind::Running) {
        TLOG_INFO(kLaunchStateLog, "_INSTANCE_STATE_:GAME_LAUNCHED|{}", action);
        io::print_line("_INSTANCE_STATE_:GAME_LAUNCHED|" + action);
    } else if (state.kind() == domain::LaunchStateKind::Inactive) {
        TLOG_INFO(kLaunchStateLog, "_INSTANCE_STATE_:GAME_CLOSED|{}", action);
        io::print_line("_INSTANCE_STATE_:GAME_CLOSED|" + action);
    }
    TLOG_DEBUG(kLaunchStateLog, "changing state of instance {} to {}", id.value, domain::variant_name(state.kind()));
    data->state = std::move(state);
    ending.release();
    self.app->invalidate(instance::keys::kGetAllInstances);
    self.app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
    co_return ok();
}

rt::Task<Result<void>> kill_instance(LaunchManagerRef self, InstanceId id) {
    auto instances = self.app->instance_manager(self.app);
    auto registry = co_await instances->instances.read();
    CO_TRY(auto* data, find_instance_data(*registry, id));
    const auto kind = data->state.kind();
    // A preparation (queued or running) is cancelled: it ends where it waits,
    // and the instance goes back to inactive.
    if ((kind == domain::LaunchStateKind::Queued || kind == domain::LaunchStateKind::Preparing) &&
        self->preparations().cancel(id)) {
        TLOG_INFO(kLaunchStateLog, "cancelling the preparation of instance {}", id.value);
        co_return ok();
    }
    if (kind != domain::LaunchStateKind::Running)
        co_return Error::msg("kill_instance called on instance that was not running");
    TLOG_INFO(kLaunchStateLog, "killing instance {}", id.value);
    const auto* sender = data->state.get<domain::LaunchStateKind::Running>().kill.get();
    if (!sender) co_return rt::ChannelClosed{};
    // A full channel holds an earlier request the supervision has not taken
    // yet; it watches the channel until the game is reaped, so that one kills.
    auto sent = sender->try_send(serde::Unit{});
    if (!sent.ok() && !sent.error().is<rt::ChannelFull>()) co_return std::move(sent).error();
    co_return ok();
}

bool set_state_locked(InstanceMap& instances, InstanceId id, domain::LaunchState state) {
    auto it = instances.find(id);
    if (it == instances.end()) return false;
    auto* data = it->second.data();
    if (!data) return false;
    data->state = std::move(state);
    return true;
}

void publish_state_keys(const AppHandle& app, InstanceId id) {
    app->invalidate(instance::keys::kGetGroups);
    app->invalidate(instance::keys::kGetAllInstances);
    app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
}

}  // namespace tarnel::launch

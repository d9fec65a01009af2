/*
 * Carries out launch state changes and kill requests on behalf of the launch procedure. A change
 * goes to the registry first; after it succeeds, the parent process is told by a line on standard
 * output and the cached listings are invalidated. A kill takes one of two paths by the current
 * state: cancelling a preparation or asking for the running game to be killed.
 */
#include "tarnel_app/managers/launch/LaunchState.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::launch {

using instance::InstanceLeases;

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

// Hands out the same three values as the texts above, but as separate fields, so a receiver need
// not take them out of a sentence. The id is the bare number here.
std::optional<Json> InsufficientMemoryError::error_data() const {
    Json data = Json::object();
    data["instance_id"] = instance_id.value;
    data["requested_mb"] = requested_mb;
    data["available_mb"] = available_mb;
    return data;
}

rt::Task<Result<void>> change_launch_state(LaunchManagerRef self, InstanceId id, domain::LaunchState state,
                                           std::string action, InstanceLeases::Lease ending) {
    // Read before `state` is moved into the registry call, since the messages below still depend
    // on it.
    const auto kind = state.kind();
    auto setting = instance::set_launch_state(self.app->instance_manager(self.app), id, std::move(state), std::move(ending));
    CO_TRY_VOID(co_await std::move(setting));
    TLOG_DEBUG(kLaunchStateLog, "changed state of instance {} to {}", id.value, domain::variant_name(kind));
    if (kind == domain::LaunchStateKind::Running) {
        TLOG_INFO(kLaunchStateLog, "_INSTANCE_STATE_:GAME_LAUNCHED|{}", action);
        io::print_line("_INSTANCE_STATE_:GAME_LAUNCHED|" + action);
    } else if (kind == domain::LaunchStateKind::Inactive) {
        // Goes out on every change to Inactive, including the one launch_task makes after a failed
        // preparation. A closed line may thus appear with no launched line before it.
        TLOG_INFO(kLaunchStateLog, "_INSTANCE_STATE_:GAME_CLOSED|{}", action);
        io::print_line("_INSTANCE_STATE_:GAME_CLOSED|" + action);
    }
    // Reached for all kinds of state, also those that print no line.
    self.app->invalidate(instance::keys::kGetAllInstances);
    self.app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
    co_return ok();
}

rt::Task<Result<void>> kill_instance(LaunchManagerRef self, InstanceId id) {
    auto instances = self.app->instance_manager(self.app);
    auto reading = instance::read_instance(instances, id);
    CO_TRY(const auto entry, co_await std::move(reading));
    if (!entry.data()) co_return instance::InvalidInstanceDataError();
    const auto kind = entry.data()->state.kind();
    // A preparation (queued or running) is cancelled: it ends where it waits,
    // and the instance goes back to inactive.
    if ((kind == domain::LaunchStateKind::Queued || kind == domain::LaunchStateKind::Preparing) &&
        self->preparations().cancel(id)) {
        TLOG_INFO(kLaunchStateLog, "cancelling the preparation of instance {}", id.value);
        // Success means that the cancellation was requested, not that it has finished: launch_task
        // makes the instance inactive once the preparation has returned.
        co_return ok();
    }
    // Also catches a preparation that ended just before the cancel: `kind` is the state as read
    // above, so a Queued or Preparing instance with nothing left to cancel gets this error.
    if (kind != domain::LaunchStateKind::Running)
        co_return Error::msg("kill_instance called on instance that was not running");
    TLOG_INFO(kLaunchStateLog, "killing instance {}", id.value);
    // Only passes the request on. The change to Inactive comes from launch_task, after its
    // supervision of the game has returned and the post-exit hook has run.
    auto requesting = instance::request_game_kill(instances, id);
    co_return co_await std::move(requesting);
}

void publish_state_keys(const AppHandle& app, InstanceId id) {
    app->invalidate(instance::keys::kGetGroups);
    app->invalidate(instance::keys::kGetAllInstances);
    app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
}

}  // namespace tarnel::launch

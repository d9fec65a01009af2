/*
 * Gives other libraries the instance registry through copies and a few narrow operations. Entries
 * are copied under the read lock, so no pointer into the registry outlives its guard, while launch
 * states change under the write lock. A kill request travels through the sender kept in the
 * running state.
 */
#include "tarnel_app/managers/instance/Registry.hpp"

#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"

namespace tarnel::instance {

rt::Task<Result<Instance>> read_instance(InstanceManagerRef self, InstanceId id) {
    auto registry = co_await self->instances.read();
    CO_TRY(const auto* entry, find_instance(*registry, id));
    co_return *entry;
}

rt::Task<std::vector<std::pair<InstanceId, Instance>>> read_instances(InstanceManagerRef self) {
    auto registry = co_await self->instances.read();
    co_return std::vector<std::pair<InstanceId, Instance>>(registry->begin(), registry->end());
}

rt::Task<Result<void>> set_launch_state(InstanceManagerRef self, InstanceId id, domain::LaunchState state,
                                        InstanceLeases::Lease ending) {
    auto registry = co_await self->instances.write();
    CO_TRY(auto* data, find_instance_data(*registry, id));
    data->state = std::move(state);
    ending.release();
    co_return ok();
}

rt::Task<Result<void>> decide_launch_state(InstanceManagerRef self, InstanceId id, LaunchStateDecision decide) {
    auto registry = co_await self->instances.write();
    CO_TRY(auto* entry, find_instance(*registry, id));
    // The entry is passed by reference, not copied: the write guard above keeps it in place while
    // `decide` waits.
    auto deciding = decide(std::as_const(*entry));
    CO_TRY(auto state, co_await std::move(deciding));
    // Comes after `decide` because it refuses an invalid entry, which `decide` is still meant to
    // see.
    CO_TRY(auto* data, find_instance_data(*registry, id));
    data->state = std::move(state);
    co_return ok();
}

rt::Task<Result<void>> request_game_kill(InstanceManagerRef self, InstanceId id) {
    // Reading is enough, since sending changes no entry; the guard also keeps `sender` valid until
    // the send is done.
    auto registry = co_await self->instances.read();
    CO_TRY(const auto* data, find_instance_data(*registry, id));
    const auto* running = data->state.get_if<domain::LaunchStateKind::Running>();
    if (!running) co_return Error::msg("kill_instance called on instance that was not running");
    const auto* sender = running->kill.get();
    if (!sender) co_return rt::ChannelClosed{};
    // A full channel holds an earlier request the game's watch has not taken
    // yet; it watches the channel until the game has ended, so that one kills.
    auto sent = sender->try_send(serde::Unit{});
    // A full channel therefore counts as success; other send errors go back to the caller.
    if (!sent.ok() && !sent.error().is<rt::ChannelFull>()) co_return std::move(sent).error();
    co_return ok();
}

rt::LivenessMarker mark_game_running(const InstanceManagerRef& self) { return self->game_liveness->marker(); }

std::size_t running_game_count(const InstanceManagerRef& self) { return self->game_liveness->count(); }

rt::Watch<bool>::Receiver watch_running_games(const InstanceManagerRef& self) { return self->games_running; }

// Callers share one object, which lives for as long as one of them holds it.
std::shared_ptr<InstallsInFlight> installs_in_flight(const InstanceManagerRef& self) { return self->installs_in_flight; }

}  // namespace tarnel::instance

#pragma once
// The registry as other libraries reach it: copies of its entries, the
// launch state (which the launch library changes here, never in the registry
// itself), the running games and the installs in flight.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_scheduler/LivenessTracker.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {

// A copy of the entry of `id` (a running state's copy has no kill sender):
// InvalidInstanceIdError when there is none.
rt::Task<Result<Instance>> read_instance(InstanceManagerRef self, InstanceId id);
// Copies of every entry.
rt::Task<std::vector<std::pair<InstanceId, Instance>>> read_instances(InstanceManagerRef self);

// The one way the launch state of an instance changes. Sets the state of
// `id`: InvalidInstanceIdError when the instance is gone,
// InvalidInstanceDataError when its entry is invalid. `ending` (a lease of the
// instance) is released under the registry's lock together with the change,
// so whoever sees the new state finds the lease gone.
rt::Task<Result<void>> set_launch_state(InstanceManagerRef self, InstanceId id, domain::LaunchState state,
                                        InstanceLeases::Lease ending = {});
// Changes the launch state of `id` from what it is: `decide` gets the entry
// (valid or not) and answers the state it goes to, or an error that leaves
// it as it was. It runs under the registry's write lock from its look to its
// answer, so that no other change comes between them: it may wait for other
// managers, never for the instance library. InvalidInstanceIdError when the
// instance is gone; InvalidInstanceDataError when `decide` answers a state
// for an invalid entry.
using LaunchStateDecision = std::function<rt::Task<Result<domain::LaunchState>>(const Instance& entry)>;
rt::Task<Result<void>> decide_launch_state(InstanceManagerRef self, InstanceId id, LaunchStateDecision decide);
// Asks the running game of `id` to end, through the kill channel of its
// state: refused unless the instance runs; rt::ChannelClosed when its game is
// no longer watched. A request queued before and not yet taken is enough.
rt::Task<Result<void>> request_game_kill(InstanceManagerRef self, InstanceId id);

// A game runs for as long as its marker lives (the cache cleanup holds off,
// running_games_probe).
rt::LivenessMarker mark_game_running(const InstanceManagerRef& self);
std::size_t running_game_count(const InstanceManagerRef& self);
// Whether any game runs, as it changes.
rt::Watch<bool>::Receiver watch_running_games(const InstanceManagerRef& self);

// The content files being installed right now, across install runs.
std::shared_ptr<InstallsInFlight> installs_in_flight(const InstanceManagerRef& self);

}  // namespace tarnel::instance

#pragma once
// Launch state changes that the parent process sees (the game-started and
// game-closed lines), the kill request of a running game, and the error the
// launch procedure raises when memory is short.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/error/FeErrorCode.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"

namespace tarnel::launch {

using domain::InstanceId;
using instance::InstanceLeases;
using instance::InstanceMap;

class InsufficientMemoryError final : public ErrorValue, public FeErrorCode {
public:
    InsufficientMemoryError(InstanceId instance_id, std::uint64_t requested_mb, std::uint64_t available_mb)
        : instance_id(instance_id), requested_mb(requested_mb), available_mb(available_mb) {}
    InstanceId instance_id;
    std::uint64_t requested_mb;
    std::uint64_t available_mb;

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "InsufficientMemoryError"; }
    std::string error_code() const override { return "INSUFFICIENT_MEMORY"; }
    std::optional<Json> error_data() const override;
};

// Replaces the launch state; `Running` prints the launched line and
// `Inactive` the closed line, each with `action` (the launch's setting
// `launcher_action_on_game_launch`). The instance is checked first: an
// unknown or invalid instance prints nothing. `ending` (the launch's lease)
// is released under the registry's lock together with the change: whoever
// sees the new state finds the lease gone.
rt::Task<Result<void>> change_launch_state(LaunchManagerRef self, InstanceId id, domain::LaunchState state,
                                           std::string action, InstanceLeases::Lease ending = {});

// Asks the supervision of a running game to kill it; cancels the preparation
// of a queued or preparing instance.
rt::Task<Result<void>> kill_instance(LaunchManagerRef self, InstanceId id);

// Publishes the listing keys of an instance whose launch state changed
// without a line (Queued, Preparing).
void publish_state_keys(const AppHandle& app, InstanceId id);

}  // namespace tarnel::launch

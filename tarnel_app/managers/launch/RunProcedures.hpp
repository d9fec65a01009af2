#pragma once
// What the run procedures do: prepare an instance, launch it for the active
// account after the free-memory check, and the checks themselves.

#include <cstdint>
#include <optional>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/managers/account/AccountTypes.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"

namespace tarnel::launch {

using domain::InstanceId;

// The memory kept free beside the game's maximum.
inline constexpr std::uint64_t kMemoryReserveMb = 1500;

// The active account, read from its row.
rt::Task<Result<account::FullAccount>> get_active_account(AppHandle app);

// The instance's own maximum memory, else the global setting (brought into 0..65535).
rt::Task<Result<std::uint16_t>> get_effective_memory(LaunchManagerRef self, InstanceId id);

// Fails with InsufficientMemoryError when the maximum plus the reserve is more
// than is free; less than one MB reported free passes.
Result<void> check_memory(InstanceId id, std::uint64_t requested_mb, std::uint64_t available_bytes);

// Starts the preparation (deep check of present files) and returns its visual task.
rt::Task<Result<domain::VisualTaskId>> prepare_instance(LaunchManagerRef self, InstanceId id);

// The account and memory checks, then the preparation and the game.
rt::Task<Result<void>> launch_instance(LaunchManagerRef self, InstanceId id, bool skip_memory_check);

}  // namespace tarnel::launch

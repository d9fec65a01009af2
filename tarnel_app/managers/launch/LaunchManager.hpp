#pragma once
// The launch manager: what the launch machinery keeps for the whole service,
// the game logs of this process, the launch time limits, the preparation
// steps, the locks a preparation takes and the cancellations of those in
// flight.

#include <memory>
#include <optional>

#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_app/managers/launch/PreparationCancels.hpp"
#include "tarnel_app/managers/launch/Timings.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::launch {

struct PrepareSteps;

class LaunchManager {
public:
    LaunchManager();
    LaunchManager(const LaunchManager&) = delete;
    LaunchManager& operator=(const LaunchManager&) = delete;

    // The game logs of this process, by id.
    std::shared_ptr<GameLogs> game_logs = std::make_shared<GameLogs>();
    RunTimings timings;
    // The steps of a game preparation; tests replace some of them.
    std::shared_ptr<const PrepareSteps> prepare_steps;
    // One game preparation at a time, in the whole service.
    rt::AsyncMutex launch_semaphore;
    // A launch's usable-Java lookup and managed install.
    rt::AsyncMutex java_install_lock;
    // What a kill of a queued or preparing instance cancels.
    PreparationCancels preparations;
};

using LaunchManagerRef = ManagerRef<LaunchManager>;

// A receiver of game log `id`, as unseen as the table's own; none when this
// process holds no such log.
rt::Task<std::optional<GameLogChannel::Receiver>> subscribe_log(LaunchManagerRef self, GameLogId id);

}  // namespace tarnel::launch

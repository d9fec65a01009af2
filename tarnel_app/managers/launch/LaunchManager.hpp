#pragma once
// The launch manager: what the launch machinery keeps for the whole service,
// the game logs of this process, the launch time limits, the preparation
// steps, the locks a preparation takes and the cancellations of those in
// flight. Every launch operation is called on it and reaches the instance
// manager through its handle.

#include <memory>
#include <optional>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_app/managers/launch/PrepareStep.hpp"
#include "tarnel_app/managers/launch/PreparationCancels.hpp"
#include "tarnel_app/managers/launch/Timings.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::launch {

class LaunchManager {
public:
    // Each launch runs `steps` in their order to prepare the game.
    explicit LaunchManager(PrepareSteps steps, RunTimings timings = {});
    LaunchManager(const LaunchManager&) = delete;
    LaunchManager& operator=(const LaunchManager&) = delete;

    // The game logs of this process, by id; shared with a log search's
    // thread, which may outlive the caller.
    const std::shared_ptr<GameLogs>& game_logs() const { return game_logs_; }
    const RunTimings& timings() const { return timings_; }
    const PrepareSteps& prepare_steps() const { return prepare_steps_; }
    // Held by a game preparation: one at a time, in the whole service.
    rt::AsyncMutex& preparation_turn() { return preparation_turn_; }
    // A launch's usable-Java lookup and managed install.
    rt::AsyncMutex& java_install_lock() { return java_install_lock_; }
    // What a kill of a queued or preparing instance cancels.
    PreparationCancels& preparations() { return preparations_; }

private:
    std::shared_ptr<GameLogs> game_logs_ = std::make_shared<GameLogs>();
    RunTimings timings_;
    PrepareSteps prepare_steps_;
    rt::AsyncMutex preparation_turn_;
    rt::AsyncMutex java_install_lock_;
    PreparationCancels preparations_;
};

using LaunchManagerRef = ManagerRef<LaunchManager>;

// A receiver of game log `id`, as unseen as the table's own; none when this
// process holds no such log.
rt::Task<std::optional<GameLogChannel::Receiver>> subscribe_log(LaunchManagerRef self, GameLogId id);

}  // namespace tarnel::launch

#pragma once
// What the launch machinery keeps in the instance manager: the game logs of
// this process, the launch time limits and the preparation steps.

#include <memory>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_app/managers/launch/Timings.hpp"

namespace tarnel::launch {

struct PrepareSteps;

struct RunState {
    // The game logs of this process, by id.
    std::shared_ptr<GameLogs> game_logs = std::make_shared<GameLogs>();
    RunTimings timings;
    // The steps of a game preparation; tests replace some of them.
    std::shared_ptr<const PrepareSteps> prepare_steps;
};

// Gives the state's instance manager a fresh launch state with this build's
// steps, and the preparation it starts after a change of version or pack.
void install_launches(const AppHandle& app);

}  // namespace tarnel::launch

/*
 * Connects the launch code to the instance manager: `install_launches` gives it a new `RunState`
 * and the function it uses to prepare an instance. That function calls `prepare_game` without an
 * account and passes on only the task's id.
 */
#include "tarnel_app/managers/launch/RunState.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/LaunchRequest.hpp"
#include "tarnel_app/managers/launch/PrepareSequence.hpp"

namespace tarnel::launch {

using instance::InstanceManagerRef;

namespace {

// Prepares without an account: nothing is launched.
rt::Task<Result<domain::VisualTaskId>> prepare_only(InstanceManagerRef self, InstanceId id) {
    auto preparing = prepare_game(self, id, std::nullopt, std::nullopt, true);
    CO_TRY(auto handle, co_await std::move(preparing));
    co_return handle.task_id;
}

}  // namespace

void install_launches(const AppHandle& app) {
    auto state = std::make_shared<RunState>();
    // Filled in before the move below, which leaves `state` empty.
    state->prepare_steps = default_prepare_steps();
    auto manager = app->instance_manager(app);
    manager->run_state = std::move(state);
    manager->prepare = &prepare_only;
}

}  // namespace tarnel::launch

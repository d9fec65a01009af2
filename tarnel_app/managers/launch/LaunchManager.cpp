/*
 * Builds the launch manager with its preparation steps and places it in the application state,
 * starts preparations for callers that only want the game installed, and looks up game logs by id.
 */
#include "tarnel_app/managers/launch/LaunchManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Preparation.hpp"
#include "tarnel_app/managers/launch/InstallManager.hpp"
#include "tarnel_app/managers/launch/LaunchRequest.hpp"
#include "tarnel_app/managers/launch/PrepareSequence.hpp"

namespace tarnel::launch {

namespace {

class PrepareOnly final : public instance::Preparation {
public:
    rt::Task<Result<domain::VisualTaskId>> start(AppHandle app, InstanceId id) const override {
        auto preparing = prepare_game(app->launch_manager(app), id, std::nullopt, std::nullopt, true);
        // Only the visual task's id is handed back; an error from `prepare_game` is passed on
        // unchanged.
        CO_TRY(auto handle, co_await std::move(preparing));
        co_return handle.task_id;
    }
};

}  // namespace

LaunchManager::LaunchManager(PrepareSteps steps, RunTimings timings)
    : timings_(timings), prepare_steps_(std::move(steps)) {}

void install_manager(const AppHandle& app) { app->install(std::make_shared<LaunchManager>(default_prepare_steps())); }

std::shared_ptr<const instance::Preparation> prepare_only() { return std::make_shared<const PrepareOnly>(); }

rt::Task<std::optional<GameLogChannel::Receiver>> subscribe_log(LaunchManagerRef self, GameLogId id) {
    // The read guard lives until the return, so the entry stays in place while its receiver is
    // copied out.
    auto logs = co_await self->game_logs()->logs.read();
    if (auto found = logs->find(id); found != logs->end()) co_return GameLogChannel::Receiver(found->second.log);
    co_return std::nullopt;
}

}  // namespace tarnel::launch

// The run procedures: prepare, launch and kill the game of an instance.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/run/LaunchState.hpp"
#include "tarnel_app/managers/instance/run/RunProcedures.hpp"

namespace tarnel::api::instance {

namespace run = ::tarnel::instance::run;
using ::tarnel::domain::InstanceId;

void mount_run(rpc::RouterBuilder& r) {
    r.mutation("prepareInstance", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<FETaskId>> {
        CO_TRY(auto task, co_await run::prepare_instance(app->instance_manager(app), InstanceId{id.value}));
        co_return FETaskId{task};
    });
    r.mutation("launchInstance", [](AppHandle app, FELaunchInstanceArgs args) -> rt::Task<Result<serde::Unit>> {
        auto launching = run::launch_instance(app->instance_manager(app), InstanceId{args.id.value},
                                              args.skip_memory_check);
        CO_TRY_VOID(co_await std::move(launching));
        co_return serde::Unit{};
    });
    r.mutation("killInstance", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<serde::Unit>> {
        CO_TRY_VOID(co_await run::kill_instance(app->instance_manager(app), InstanceId{id.value}));
        co_return serde::Unit{};
    });
}

}  // namespace tarnel::api::instance

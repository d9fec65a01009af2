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

// Registers the procedures that prepare, launch and kill an instance's game, each a thin step from
// wire arguments to the matching run function. Preparing answers with a task id, while launching
// and killing answer only with success or an error.
void mount_run(rpc::RouterBuilder& r) {
    r.mutation("prepareInstance", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<FETaskId>> {
        const InstanceId instance_id{id.value};
        CO_TRY(auto task, co_await run::prepare_instance(app->instance_manager(app), instance_id));
        // Reached only if preparation was accepted; CO_TRY has already returned an error
        // otherwise.
        co_return FETaskId{task};
    });
    r.mutation("launchInstance", [](AppHandle app, FELaunchInstanceArgs args) -> rt::Task<Result<void>> {
        // The caller's choice to skip the memory check is passed on unchanged; no check is made
        // here.
        auto launching = run::launch_instance(app->instance_manager(app), InstanceId{args.id.value},
                                              args.skip_memory_check);
        co_return co_await std::move(launching);
    });
    r.mutation("killInstance", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<void>> {
        const InstanceId instance_id{id.value};
        co_return co_await run::kill_instance(app->instance_manager(app), instance_id);
    });
}

}  // namespace tarnel::api::instance

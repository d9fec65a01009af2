// The run procedures: prepare, launch and kill the game of an instance.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/RunProcedures.hpp"

namespace tarnel::api::instance {

using ::tarnel::domain::InstanceId;

void mount_run(rpc::RouterBuilder& r) {
    // The reply is the id of a task, converted to the UI's id type, by which the preparation can
    // be followed.
    r.mutation("prepareInstance", [](AppHandle app, FEInstanceId id) {
        return rpc::converted<FETaskId>(launch::prepare_instance(app->launch_manager(app), InstanceId{id.value}));
    });
    // skip_memory_check is handed through unchanged; the decision about memory is left to the
    // launch manager.
    r.mutation("launchInstance", [](AppHandle app, FELaunchInstanceArgs args) {
        return launch::launch_instance(app->launch_manager(app), InstanceId{args.id.value}, args.skip_memory_check);
    });
    // Takes the instance's id and not a task id, unlike what prepareInstance returns.
    r.mutation("killInstance", [](AppHandle app, FEInstanceId id) {
        return launch::kill_instance(app->launch_manager(app), InstanceId{id.value});
    });
}

}  // namespace tarnel::api::instance

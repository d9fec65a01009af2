#include "tarnel_app/api/vtask/vtask.hpp"

#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"

namespace tarnel::api::vtask {

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::vtask");
    r.query("getTasks", [](AppHandle app) {
        return rpc::converted<std::vector<FETask>>(tarnel::vtask::get_tasks(app->visual_task_manager(app)));
    });
    r.query("getTask", [](AppHandle app, FETaskId id) {
        return rpc::converted<std::optional<FETask>>(tarnel::vtask::get_task(app->visual_task_manager(app), id.value));
    });
    r.mutation("dismissTask", [](AppHandle app, FETaskId id) {
        return tarnel::vtask::dismiss_task(app->visual_task_manager(app), id.value);
    });
    return r;
}

}  // namespace tarnel::api::vtask

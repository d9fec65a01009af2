// The procedures on one instance's record: creation, update, details, modpack
// change and reinstall, and the default Fabric loader.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/config_types.hpp"
#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceDetails.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/ShaderLoader.hpp"
#include "tarnel_app/managers/instance/creation/CreateInstance.hpp"
#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::instance {

namespace mi = ::tarnel::instance;
using ::tarnel::domain::InstanceId;

void mount_config(rpc::RouterBuilder& r) {
    r.mutation("createInstance", [](AppHandle app, CreateInstance args) {
        return rpc::converted<FEInstanceId>(mi::create_requested_instance(
            app->instance_manager(app), serde::convert<mi::InstanceRequest>(std::move(args))));
    });
    r.mutation("updateInstance", [](AppHandle app, FEUpdateInstance args) {
        return rpc::converted<std::optional<FETaskId>>(
            mi::update_instance(app->instance_manager(app), serde::convert<mi::InstanceUpdate>(std::move(args))));
    });
    r.query("getInstanceDetails", [](AppHandle app, std::optional<FEInstanceId> id) {
        return rpc::converted<std::optional<InstanceDetails>>(
            mi::instance_details(app->instance_manager(app), serde::convert<std::optional<InstanceId>>(id)));
    });
    r.mutation("changeModpack", [](AppHandle app, ChangeModpack args) {
        return rpc::converted<FETaskId>(mi::change_modpack(app->instance_manager(app), InstanceId{args.instance.value},
                                                           serde::convert<domain::Modpack>(std::move(args.modpack))));
    });
    r.mutation("reinstallModpack", [](AppHandle app, FEInstanceId id) {
        return rpc::converted<FETaskId>(mi::reinstall_modpack(app->instance_manager(app), InstanceId{id.value}));
    });
    r.mutation("installFabricLoaderDefault", [](AppHandle app, FEInstanceId id) {
        return rpc::converted<FETaskId>(
            mi::install_fabric_loader_default(app->instance_manager(app), InstanceId{id.value}));
    });
}

}  // namespace tarnel::api::instance

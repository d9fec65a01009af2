// The export procedures: the listing of an instance's game directory for the
// export dialog, and the export of a selection.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/instance/transfer.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Explore.hpp"
#include "tarnel_app/managers/exports/InstanceExportManager.hpp"
#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::instance {
namespace {

namespace ex = ::tarnel::exports;
using ::tarnel::domain::InstanceId;

}  // namespace

void mount_export(rpc::RouterBuilder& r) {
    r.mutation("export", [](AppHandle app, ExportArgs args) {
        return rpc::converted<FETaskId>(
            ex::export_requested(app->instance_export_manager(app), serde::convert<ex::ExportRequest>(std::move(args))));
    });
    r.query("explore", [](AppHandle app, ExploreQuery query) {
        return ::tarnel::instance::explore_data(app->instance_manager(app), InstanceId{query.instance_id.value},
                                                std::move(query.path));
    });
}

}  // namespace tarnel::api::instance

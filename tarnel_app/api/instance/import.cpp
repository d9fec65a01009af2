// The import procedures: the import sources, the scan target, the scan's
// status and the import of one scanned entry.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/instance/transfer.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/importer/InstanceImportManager.hpp"
#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::instance {
namespace {

namespace imp = ::tarnel::importer;

}  // namespace

void mount_import(rpc::RouterBuilder& r) {
    r.query("getImportableEntities", [](AppHandle) -> rt::Task<std::vector<ImportEntityStatus>> {
        co_return serde::convert<std::vector<ImportEntityStatus>>(imp::importable_entities());
    });
    r.query("getImportEntityDefaultPath", [](AppHandle, ImportEntity entity) -> rt::Task<Result<std::optional<std::string>>> {
        co_return imp::default_scan_path(serde::convert<imp::Entity>(entity));
    });
    r.mutation("setImportScanTarget",
               [](AppHandle app, std::tuple<ImportEntity, std::string> target) -> rt::Task<Result<void>> {
                   co_return imp::set_requested_scan_target(imp::import_manager(app),
                                                            serde::convert<imp::Entity>(std::get<0>(target)),
                                                            std::move(std::get<1>(target)));
               });
    r.mutation("cancelImportScan", [](AppHandle app) -> rt::Task<Result<void>> {
        co_return imp::clear_scan_target(imp::import_manager(app));
    });
    r.query("getImportScanStatus", [](AppHandle app) {
        return rpc::converted<FullImportScanStatus>(imp::scan_view(imp::import_manager(app)));
    });
    r.mutation("importInstance", [](AppHandle app, ImportRequest request) {
        return rpc::converted<FETaskId>(imp::begin_import(imp::import_manager(app), request.index, std::move(request.name)));
    });
}

}  // namespace tarnel::api::instance

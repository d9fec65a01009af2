// The import procedures: the import sources, the scan target, the scan's
// status and the import of one scanned entry.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/api/instance/instance_transfer.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/instance/importer/InstanceImportManager.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api::instance {
namespace {

namespace imp = ::tarnel::instance::importer;

ImportEntry to_wire(const imp::ImportEntry& e) {
    if (const auto* valid = std::get_if<imp::ImportableInstance>(&e))
        return ImportEntry{serde::kind<ImportEntryKind::Valid>, ImportableInstance{valid->filename, valid->instance_name}};
    const auto& invalid = std::get<imp::InvalidImportEntry>(e);
    return ImportEntry{serde::kind<ImportEntryKind::Invalid>, InvalidImportEntry{invalid.name, invalid.reason}};
}

ImportScanStatus to_wire(const imp::ImportScanStatus& s) {
    switch (s.shape) {
        case imp::ResultShape::NoResults: break;
        case imp::ResultShape::SingleResult:
            if (!s.entries.empty()) return ImportScanStatus{serde::kind<ImportScanStatusKind::SingleResult>, to_wire(s.entries.front())};
            break;
        case imp::ResultShape::MultiResult: {
            std::vector<ImportEntry> out;
            out.reserve(s.entries.size());
            for (const auto& e : s.entries) out.push_back(to_wire(e));
            return ImportScanStatus{serde::kind<ImportScanStatusKind::MultiResult>, std::move(out)};
        }
    }
    return ImportScanStatus{serde::kind<ImportScanStatusKind::NoResults>};
}

// The sources in the importers' order; the supported ones have an importer.
std::vector<ImportEntityStatus> importable_entities() {
    using E = ImportEntity;
    using S = ImportEntitySelectionType;
    return {
        {E::LegacyVexlar, true, S::Directory}, {E::CurseForgeZip, true, S::File},
        {E::CurseForge, true, S::Directory},   {E::MRPack, true, S::File},
        {E::Modrinth, false, S::Directory},    {E::ATLauncher, false, S::Directory},
        {E::Technic, false, S::Directory},     {E::FTB, false, S::Directory},
        {E::MultiMC, false, S::Directory},     {E::PrismLauncher, false, S::Directory},
        {E::VXLPack, true, S::File},
    };
}

}  // namespace

void mount_import(rpc::RouterBuilder& r) {
    r.query("getImportableEntities",
            [](AppHandle) -> rt::Task<std::vector<ImportEntityStatus>> { co_return importable_entities(); });
    r.query("getImportEntityDefaultPath", [](AppHandle, ImportEntity entity) -> rt::Task<Result<std::optional<std::string>>> {
        co_return imp::default_scan_path(serde::convert<imp::Entity>(entity));
    });
    r.mutation("setImportScanTarget",
               [](AppHandle app, std::tuple<ImportEntity, std::string> target) -> rt::Task<Result<void>> {
                   auto& [entity, text] = target;
                   CO_TRY(auto path, rt_path::absolute_path_from_ui(text, "path"));
                   co_return imp::set_scan_target(imp::import_manager(app), serde::convert<imp::Entity>(entity), std::move(path));
               });
    r.mutation("cancelImportScan", [](AppHandle app) -> rt::Task<Result<void>> {
        co_return imp::clear_scan_target(imp::import_manager(app));
    });
    r.query("getImportScanStatus", [](AppHandle app) -> rt::Task<FullImportScanStatus> {
        auto status = co_await imp::scan_status(imp::import_manager(app));
        co_return FullImportScanStatus{status.scanning, to_wire(status.status)};
    });
    r.mutation("importInstance", [](AppHandle app, ImportRequest request) -> rt::Task<Result<FETaskId>> {
        auto importing = imp::begin_import(imp::import_manager(app), request.index, std::move(request.name));
        CO_TRY(auto task, co_await std::move(importing));
        co_return FETaskId{task};
    });
}

}  // namespace tarnel::api::instance

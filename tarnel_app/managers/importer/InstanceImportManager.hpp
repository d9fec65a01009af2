#pragma once
// The import manager: the scan target the UI publishes, the background task
// that scans it with the importer of its kind, and the current importer that
// the status query and the import read.
//
// Only the background task writes the current importer. Publishing the target
// being scanned again restarts its scan with a fresh importer; publishing
// another target or none drops the running scan at once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::importer {

using ScanTarget = std::optional<std::pair<Entity, std::filesystem::path>>;

struct CurrentImport {
    bool scanning = false;
    std::shared_ptr<InstanceImporter> importer;
};

class InstanceImportManager {
public:
    InstanceImportManager();
    InstanceImportManager(const InstanceImportManager&) = delete;
    InstanceImportManager& operator=(const InstanceImportManager&) = delete;

    rt::Watch<ScanTarget>::Sender scan_target;
    rt::RwLocked<std::optional<CurrentImport>> current;
};

using ImportManagerRef = ManagerRef<InstanceImportManager>;

// The import manager of `app` (AppInner::instance_import_manager).
ImportManagerRef import_manager(const AppHandle& app);

// Subscribes to the scan target and starts the background scan task, detached.
void launch_background_tasks(ImportManagerRef self);

// "import scanning background task has died" when no task listens.
Result<void> set_scan_target(ImportManagerRef self, Entity entity, std::filesystem::path path);
// The same with the path as the UI sends it (an absolute path,
// rt_path::absolute_path_from_ui, field "path").
Result<void> set_requested_scan_target(ImportManagerRef self, Entity entity, std::string path);
Result<void> clear_scan_target(ImportManagerRef self);

struct ScanStatus {
    bool scanning = false;
    ImportScanStatus status;
};
rt::Task<ScanStatus> scan_status(ImportManagerRef self);

// A scan's results as the UI reads them: none, the one result (a single-result
// scan that recorded none yet has none), or the list.
enum class ScanResultKind { NoResults, SingleResult, MultiResult };
BOOST_DESCRIBE_ENUM(ScanResultKind, NoResults, SingleResult, MultiResult)
struct ScanResult : serde::Sum<ScanResultKind, serde::Unit, ImportEntry, std::vector<ImportEntry>> {
    using Sum::Sum;
    static ScanResult of(ImportScanStatus status);
};
struct ScanView {
    bool scanning = false;
    ScanResult status;
};
BOOST_DESCRIBE_STRUCT(ScanView, (), (scanning, status))
// `scan_status` as the UI reads it.
rt::Task<ScanView> scan_view(ImportManagerRef self);

// A source the UI offers: whether an importer exists for it, and whether the
// user picks a file or a folder.
enum class SelectionType { File, Directory };
BOOST_DESCRIBE_ENUM(SelectionType, File, Directory)
struct EntityStatus {
    Entity entity = Entity::LegacyVexlar;
    bool supported = false;
    SelectionType selection_type = SelectionType::Directory;
};
BOOST_DESCRIBE_STRUCT(EntityStatus, (), (entity, supported, selection_type))
// Every source, in the importers' order.
std::vector<EntityStatus> importable_entities();

// The folder a scan of `entity` starts from, as text: only the legacy launcher
// and CurseForge have one. "path contains invalid UTF-8 characters" when its
// name is not UTF-8.
Result<std::optional<std::string>> default_scan_path(Entity entity);

// The current importer's import of `index`; "scan target is not set" without
// one. A new name is checked first (`check_instance_name`, field "name").
rt::Task<Result<VisualTaskId>> begin_import(ImportManagerRef self, std::uint32_t index,
                                            std::optional<std::string> name);

}  // namespace tarnel::importer

#pragma once
// Exports and shares of instances. The manager keeps no record of running
// exports: each is a visual task titled `InstanceExport`, whose job writes the
// archive into a temporary file of the runtime's `temp` folder and renames it
// onto the save path only once it is complete, so a failed export leaves
// nothing at the destination.
//
//   auto id = co_await export_instance(app->instance_export_manager(app), instance, ExportTarget::Modrinth,
//                                      "/home/u/pack.mrpack", AddonBundling::Reference, filter, "1.0");
//
// Refusals (unknown id, invalid instance, no or a custom game version) return
// before any task exists; everything after is reported through the task.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/exports/ExportEntry.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::exports {

using domain::InstanceId;
using domain::VisualTaskId;

enum class ExportTarget { Curseforge, Modrinth, Vexlar };
BOOST_DESCRIBE_ENUM(ExportTarget, Curseforge, Modrinth, Vexlar)

// Reference: content a mod platform knows is listed in the manifest instead of
// being stored; SelfContained: every selected file is stored.
enum class AddonBundling { Reference, SelfContained };

class ShareCompletions;

class InstanceExportManager {
public:
    // Brings an instance's content cache up to date before platform references
    // are resolved (the metadata cache's override pass on both platforms).
    using RefreshCache = std::function<rt::Task<Result<void>>(AppHandle app, InstanceId id)>;

    InstanceExportManager();
    ~InstanceExportManager();
    InstanceExportManager(const InstanceExportManager&) = delete;
    InstanceExportManager& operator=(const InstanceExportManager&) = delete;

    // Tests replace it when no platform pipeline runs.
    RefreshCache refresh_cache;
    // The shares completed lately (ShareInstance.hpp).
    const std::unique_ptr<ShareCompletions> share_completions;
};

using ExportManagerRef = ManagerRef<InstanceExportManager>;

// Where an export from the UI may be saved: an absolute path, outside the
// runtime folder (its database, instances and temporary files are the
// service's own), naming nothing yet or a regular file to replace.
Result<void> check_save_path(const std::filesystem::path& runtime_root, const std::filesystem::path& save_path);

// Starts the export and returns its task id. `version` is the pack version of
// the CurseForge and Modrinth manifests; the own pack ignores it. The save
// path is checked first (check_save_path).
rt::Task<Result<VisualTaskId>> export_instance(ExportManagerRef self, InstanceId id, ExportTarget target,
                                               std::filesystem::path save_path, AddonBundling bundling,
                                               ExportEntry filter, std::string version);

// An export as the UI asks for it: the save path as its text (an absolute
// path, rt_path::absolute_path_from_ui, field "save_path"), self-contained
// bundling as a flag.
struct ExportRequest {
    InstanceId instance_id;
    ExportTarget target = ExportTarget::Vexlar;
    std::string save_path;
    bool self_contained_addons_bundling = false;
    ExportEntry filter;
    std::string version;
};
BOOST_DESCRIBE_STRUCT(ExportRequest, (),
                      (instance_id, target, save_path, self_contained_addons_bundling, filter, version))
rt::Task<Result<VisualTaskId>> export_requested(ExportManagerRef self, ExportRequest request);

}  // namespace tarnel::exports

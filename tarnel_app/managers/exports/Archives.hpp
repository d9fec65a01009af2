#pragma once
// The three export formats: each entry operation runs the prelude and starts
// its job detached, returning the task id.
//   own pack   `vxlpack.json`, ".vxl/icon.<ext>", "overrides/"; platform
//              content of mods, resource packs and shader packs is referenced by hashes;
//   CurseForge `manifest.json` and "overrides/"; mods known to CurseForge are
//              listed by project and file id;
//   Modrinth   `modrinth.index.json` and "overrides/"; mods known to Modrinth
//              are listed with their hashes and download address.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tarnel_app/managers/exports/InstanceExportManager.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::exports {

rt::Task<Result<VisualTaskId>> export_curseforge(AppHandle app, InstanceId id, std::filesystem::path save_path,
                                                 AddonBundling bundling, ExportEntry filter, std::string version);
rt::Task<Result<VisualTaskId>> export_modrinth(AppHandle app, InstanceId id, std::filesystem::path save_path,
                                               AddonBundling bundling, ExportEntry filter, std::string version);
rt::Task<Result<VisualTaskId>> export_vexlar(AppHandle app, InstanceId id, std::filesystem::path save_path,
                                             AddonBundling bundling, ExportEntry filter,
                                             std::optional<rt::CancellationToken> cancel);

// The own-pack export of a share: like export_vexlar, and the job's outcome
// arrives on the receiver once the archive is in place (or the job failed).
using ExportOutcome = rt::Oneshot<Result<void>>::Receiver;
rt::Task<Result<std::pair<VisualTaskId, ExportOutcome>>> start_vexlar_export(AppHandle app, InstanceId id,
                                                                             std::filesystem::path save_path,
                                                                             AddonBundling bundling,
                                                                             ExportEntry filter,
                                                                             rt::CancellationToken cancel);

}  // namespace tarnel::exports

#pragma once
// The subtasks of one launch, from "apply staged patches" on. Created once on
// the launch's visual task and shared by the preparation steps that advance them.

#include <memory>
#include <optional>

#include "tarnel_app/managers/vtask/VisualTask.hpp"

namespace tarnel::instance_run {

struct TSubtasksInner {
    Subtask apply_staged_patches;    // InstanceTaskLaunchApplyStagedPatches
    Subtask request_versions;        // InstanceTaskLaunchRequestVersions
    Subtask download_files;          // InstanceTaskLaunchDownloadFiles (weight 20)
    Subtask checking_files;          // InstanceTaskLaunchCheckingFiles (weight 5)
    Subtask generating_packinfo;     // InstanceTaskGeneratingPackInfo
    Subtask request_modloader_info;  // InstanceTaskRequestModloaderInfo
    Subtask request_minecraft_files; // InstanceTaskRequestMinecraftFiles
    Subtask download_java;           // InstanceTaskLaunchDownloadJava
    Subtask extract_java;            // InstanceTaskLaunchExtractJava
    Subtask fill_cache;              // InstanceTaskFillCache
    Subtask extract_natives;         // InstanceTaskLaunchExtractNatives
    Subtask reconstruct_assets;      // InstanceTaskReconstructAssets
    std::optional<Subtask> run_forge_processors;     // first run only (`.setup` present)
    std::optional<Subtask> run_neoforge_processors;  // first run only (`.setup` present)
    std::optional<Subtask> finalizing_import;        // only with an import callback
};

using TSubtasks = std::shared_ptr<TSubtasksInner>;

}  // namespace tarnel::instance_run

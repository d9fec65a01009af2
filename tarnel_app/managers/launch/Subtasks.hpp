#pragma once
// The subtasks of one launch, from "apply staged patches" on. Created once on
// the launch's visual task and shared by the preparation steps that advance them.

#include <memory>
#include <optional>

#include "tarnel_app/managers/vtask/VisualTask.hpp"

namespace tarnel::launch {

struct TSubtasksInner {
    vtask::Subtask apply_staged_patches;    // InstanceTaskLaunchApplyStagedPatches
    vtask::Subtask request_versions;        // InstanceTaskLaunchRequestVersions
    vtask::Subtask download_files;          // InstanceTaskLaunchDownloadFiles (weight 20)
    vtask::Subtask checking_files;          // InstanceTaskLaunchCheckingFiles (weight 5)
    vtask::Subtask generating_packinfo;     // InstanceTaskGeneratingPackInfo
    vtask::Subtask request_modloader_info;  // InstanceTaskRequestModloaderInfo
    vtask::Subtask request_minecraft_files; // InstanceTaskRequestMinecraftFiles
    vtask::Subtask download_java;           // InstanceTaskLaunchDownloadJava
    vtask::Subtask extract_java;            // InstanceTaskLaunchExtractJava
    vtask::Subtask fill_cache;              // InstanceTaskFillCache
    vtask::Subtask extract_natives;         // InstanceTaskLaunchExtractNatives
    vtask::Subtask reconstruct_assets;      // InstanceTaskReconstructAssets
    std::optional<vtask::Subtask> run_forge_processors;     // first run only (`.setup` present)
    std::optional<vtask::Subtask> run_neoforge_processors;  // first run only (`.setup` present)
    std::optional<vtask::Subtask> finalizing_import;        // only with an import callback
};

using TSubtasks = std::shared_ptr<TSubtasksInner>;

}  // namespace tarnel::launch

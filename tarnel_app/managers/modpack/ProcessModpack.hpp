#pragma once
// The modpack steps of a launch. `install_pending_pack` stages the pending
// pack (a copied archive, or the platform pack version that
// `.setup/change-pack-version.json` names) into `.setup/staging`, records the
// pack's game version in instance.json and writes the staging snapshot and
// `tmp-packinfo.json`. `apply_staged_pack` applies what was staged.
//
// A pack version other than the one the staging state was made for resets
// that state first: staged files, the snapshot, the overrides marker and a
// pack archive downloaded for the older version.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/instance/PackVersionFile.hpp"
#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modpack {

// The subtasks of a pack installation, advanced by the modpack step alone.
struct PackSubtasks {
    vtask::Subtask request_modpack;         // InstanceTaskLaunchRequestModpack
    vtask::Subtask download_modpack;        // InstanceTaskLaunchDownloadModpack
    vtask::Subtask download_modpack_files;  // InstanceTaskLaunchDownloadModpackFiles
    vtask::Subtask extract_modpack_files;   // InstanceTaskLaunchExtractModpackFiles
    vtask::Subtask request_addon_metadata;  // InstanceTaskLaunchRequestAddonMetadata
};

// What the pack installation reads and changes of a launch. The launch owns
// everything referred to and awaits the installation.
struct PackStep {
    AppHandle app;
    domain::InstanceId instance_id;
    std::filesystem::path dir;  // the instance folder
    bool deep_check = false;
    // The launch's configuration: replaced when the pack names its game version.
    domain::info::Instance& config;
    PackSubtasks& pack;
    vtask::Subtask& generating_packinfo;
    vtask::Subtask& fill_cache;
};

// Whether the next preparation of the instance folder `dir` installs a pack
// and so writes the pack's game version: `.setup` names a pack version or
// holds a pack archive, and the pack is not in place yet. Blocking.
bool pack_install_pending(const std::filesystem::path& dir);

// The installed pack's bookkeeping (packinfo.json, packinfo::read_packinfo):
// none when it is absent or cannot be read, a damaged entry left out.
Result<std::optional<packinfo::PackInfo>> read_installed_packinfo(const std::filesystem::path& dir);

// `.setup/change-pack-version.json` at `file`: the pack version the instance
// switches to, with the file's text (which names the staging made for it).
// None when there is none; a damaged one is no switch either: a file (or a
// link) is removed with a warning, so the instance keeps the version it has,
// and anything else in its place is passed over. Blocking.
std::optional<std::pair<std::string, instance::packinfo::PackVersionFile>> read_pack_version(
    const std::filesystem::path& file);

// Stages the pending pack; `previous` is the installed pack's bookkeeping.
// The pack's game version, when it names one.
rt::Task<Result<std::optional<domain::StandardVersion>>> install_pending_pack(
    PackStep& step, std::optional<packinfo::PackInfo> previous);

// Applies a staged pack to the game directory, advancing `subtask`.
rt::Task<Result<void>> apply_staged_pack(AppHandle app, domain::InstanceId instance_id, std::filesystem::path dir,
                                         vtask::Subtask& subtask);

}  // namespace tarnel::modpack

#pragma once
// The product's own packs (`vxlpack.json`): platform files are known by their
// hashes only and resolved in three tiers (Modrinth by SHA-512, CurseForge by
// fingerprint, then the pack's own override folders); overrides and client
// overrides are extracted into the staged game directory.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/modpack/PackArchive.hpp"
#include "tarnel_app/managers/modpack/PackProgress.hpp"
#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"
#include "tarnel_platforms/vexlar/PackManifest.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modpack {

struct PreparedVxlpack {
    platforms::vexlar::manifest::v1::Manifest manifest;
    domain::StandardVersion version;
    std::vector<PackFileEntry> entries;
};

// Hashes or fingerprints per platform request.
inline constexpr std::size_t kResolveBatch = 1000;

rt::Task<Result<PreparedVxlpack>> prepare_modpack_from_vxlpack(AppHandle app, std::filesystem::path pack,
                                                               const std::optional<packinfo::PackInfo>* previous,
                                                               std::filesystem::path staging,
                                                               PackProgressSink progress, bool skip_overrides);

}  // namespace tarnel::modpack

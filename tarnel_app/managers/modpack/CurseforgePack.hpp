#pragma once
// CurseForge modpack archives (`manifest.json` and the override folder it
// names): the listed files are resolved with one batched project lookup and
// one batched file lookup, each into the content folder of its project's
// class; overrides are extracted into the staged game directory.

#include <filesystem>
#include <optional>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/modpack/PackArchive.hpp"
#include "tarnel_app/managers/modpack/PackProgress.hpp"
#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_platforms/curseforge/Manifest.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modpack {

struct PreparedCfpack {
    platforms::curseforge::Manifest manifest;
    std::vector<PackFileEntry> entries;
};

// `lookups` is marked done once both platform lookups have answered.
rt::Task<Result<PreparedCfpack>> prepare_modpack_from_zip(AppHandle app, std::filesystem::path zip,
                                                          vtask::Subtask* lookups,
                                                          const std::optional<packinfo::PackInfo>* previous,
                                                          std::filesystem::path staging, PackProgressSink progress,
                                                          bool skip_overrides);

// The checksum of a CurseForge file: its first SHA-1, else its first MD5;
// empty values are passed over.
std::optional<net::Checksum> curseforge_checksum(const platforms::curseforge::File& file);

}  // namespace tarnel::modpack

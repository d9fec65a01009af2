#pragma once
// Modrinth packs (`modrinth.index.json` and `overrides/`): the files meant for
// the client become downloads into the staged game directory; overrides are
// extracted there. No platform request is made.

#include <filesystem>
#include <optional>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/modpack/PackArchive.hpp"
#include "tarnel_app/managers/modpack/PackProgress.hpp"
#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modpack {

struct PreparedMrpack {
    platforms::modrinth::ModpackIndex index;
    std::vector<PackFileEntry> entries;
};

// `staging` is the root under which `instance/` is staged. A file whose path
// leaves the game directory fails the preparation, and so does an override
// entry that would.
rt::Task<Result<PreparedMrpack>> prepare_modpack_from_mrpack(std::filesystem::path mrpack,
                                                             const std::optional<packinfo::PackInfo>* previous,
                                                             std::filesystem::path staging, PackProgressSink progress,
                                                             bool skip_overrides);

// The checksum of a Modrinth file: its SHA-512, else its SHA-1; empty values
// are passed over.
std::optional<net::Checksum> modrinth_checksum(const platforms::modrinth::Hashes& hashes);

}  // namespace tarnel::modpack

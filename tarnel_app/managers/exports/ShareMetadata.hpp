#pragma once
// What a share request says about the shared pack: the game version and mod
// loader read back from the written pack's manifest, and the mods known to the
// platforms from the content cache, completed from the platform caches.

#include <filesystem>
#include <vector>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/managers/account/vxl/ShareRecords.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::exports {

// The game version and the primary (else the first) mod loader of the pack's
// `vxlpack.json`; no mods. Blocking.
Result<account::clients::ShareMetadata> extract_vxlpack_metadata(const std::filesystem::path& pack);

// One entry per cached mod file known to a platform, in the database's order
// (disabled ones included). A failed query gives none, with a warning.
rt::Task<std::vector<account::clients::SharedMod>> build_shared_mods_from_cache(AppHandle app, domain::InstanceId id);

// Replaces the mods by those of the cache, then takes each project's name and
// slug (and, for CurseForge, Modrinth ids) from the platform caches. Never fails.
rt::Task<account::clients::ShareMetadata> enrich_share_metadata(AppHandle app, domain::InstanceId id,
                                                            account::clients::ShareMetadata metadata);

}  // namespace tarnel::exports

#pragma once
// The game section of a CurseForge pack manifest and the instance's standard
// version, both ways. Importing resolves every loader against the
// version-metadata service (the version becomes the loader id it lists there);
// exporting writes "forge-" and the second dash-separated piece of a stored
// Forge version, the other loaders' versions unchanged, the first entry primary.

#include <string>
#include <vector>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_platforms/curseforge/Manifest.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modplatforms::curseforge {

// `placeholder`: the branding's game-version placeholder, under which the
// Fabric manifest lists its loaders.
rt::Task<Result<domain::StandardVersion>> convert_cf_version_to_standard_version(
    AppHandle app, std::string game_version, std::vector<platforms::curseforge::ModLoaders> mod_loaders,
    std::string placeholder);

Result<platforms::curseforge::Minecraft> convert_standard_version_to_cf_version(domain::StandardVersion version);

}  // namespace tarnel::modplatforms::curseforge
